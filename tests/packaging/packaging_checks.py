#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the installed package, as its users meet it.

    packaging_checks.py SETTINGS.json CHECK

SETTINGS is written by CMake (paths, compilers, flags); CHECK is one of
stage, layout, linking, test_doubles, pkgconfig, examples, cmake, prefix,
subproject, deb, deb_tools, hardening, collector, reproducible, setup_run,
documents, source_date_epoch. Each check prints what went wrong and exits
1; a check that does not apply to this build exits 77, saying why.
"""

import gzip
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import time
from pathlib import Path

SKIP = 77

# lintian tags (of any level, pedantic and informational ones too) the
# packages keep on purpose, each with its reason. The tags overridden inside
# the packages, with their reasons, are in packaging/lintian-overrides*.
KEPT_LINTIAN_TAGS = {}

# Each package's files below /usr; a name that begins with "/" lies outside it.
RUNTIME_PACKAGE_FILES = {
    "bin/hostprobe", "bin/drivescan", "bin/drivereport", "bin/drivecapture", "bin/sysfacts",
    "lib/zusdk/zusdk-base/libzudiskinfo.so.1", "lib/zusdk/zusdk-base/libzudiskinfo.so.{version}",
    "lib/zusdk/zusdk-base/libzusysinfo.so.1", "lib/zusdk/zusdk-base/libzusysinfo.so.{version}",
    "share/man/man1/hostprobe.1.gz", "share/man/man1/drivescan.1.gz",
    "share/man/man1/drivereport.1.gz", "share/man/man1/drivecapture.1.gz",
    "share/man/man1/sysfacts.1.gz",
    "share/doc/{package}/copyright", "share/doc/{package}/changelog.gz",
    "share/lintian/overrides/{package}",
    "/etc/ansible/facts.d/zusdk.fact", "/etc/facter/facts.d/zusdk.sh",
}
# The programs of the runtime package that are scripts, not ELF files.
SHIPPED_SCRIPTS = {"bin/drivecapture"}
DEV_PACKAGE_FILES = {
    "include/libzudiskinfo.h", "include/libzusysinfo.h",
    "lib/zusdk/zusdk-base/libzudiskinfo.so", "lib/zusdk/zusdk-base/libzusysinfo.so",
    "{libdir}/pkgconfig/libzudiskinfo.pc", "{libdir}/pkgconfig/libzusysinfo.pc",
    "{libdir}/cmake/zusdk-system/zusdk-system-config.cmake",
    "{libdir}/cmake/zusdk-system/zusdk-system-config-version.cmake",
    "{libdir}/cmake/zusdk-system/zusdk-system-targets.cmake",
    "{libdir}/cmake/zusdk-system/zusdk-system-targets-{config}.cmake",
    "share/man/man3/libzudiskinfo.3.gz", "share/man/man3/libzusysinfo.3.gz",
    "share/doc/{package}-dev/copyright", "share/doc/{package}-dev/changelog.gz",
    "share/doc/{package}-dev/examples/list_disks.c", "share/doc/{package}-dev/examples/list_disks.py",
    "share/doc/{package}-dev/examples/system_summary.cpp",
    "share/lintian/overrides/{package}-dev",
}
COLLECTOR_UNITS = ("zusdk-system-collector.service", "zusdk-system-collector.timer")
COLLECTOR_PACKAGE_FILES = {
    *(f"lib/systemd/system/{unit}" for unit in COLLECTOR_UNITS),
    "share/doc/{package}-collector/copyright", "share/doc/{package}-collector/changelog.gz",
}
# The facts Ansible and Facter run, below the system configuration directory.
FACTS_FILES = ("ansible/facts.d/zusdk.fact", "facter/facts.d/zusdk.sh")
# What the collector's service runs, and the file it writes for node_exporter.
TEXTFILE = "/var/lib/prometheus/node-exporter/zusdk.prom"
COLLECTOR_COMMAND = f"/usr/bin/sysfacts --format=prometheus --output={TEXTFILE}"

# The shipped ELF files with a function the stack protector guards (a local
# array, or a local whose address is taken). The two disk programs have none:
# they print what the library hands them.
STACK_PROTECTED = {"hostprobe", "sysfacts", "libzudiskinfo", "libzusysinfo"}

# Names that belong to the tests' doubles (fixture seams, stand-in
# libraries, test helpers): none may reach a shipped library, not even as a
# local symbol.
TEST_DOUBLE_SYMBOL = re.compile(r"Fixture|Standin|StandIn|standin|zu::test\b|testing::|gtest")


class Failure(Exception):
    pass


def run(args, env=None, check=True, cwd=None):
    proc = subprocess.run([str(a) for a in args], env=env, cwd=cwd,
                          capture_output=True, text=True)
    if check and proc.returncode != 0:
        raise Failure(f"{' '.join(map(str, args))} exited {proc.returncode}\n"
                      f"{proc.stdout}{proc.stderr}")
    return proc


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def env_without_destdir():
    return {k: v for k, v in os.environ.items() if k != "DESTDIR"}


def env_without_library_path(**extra):
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env.update(extra)
    return env


def dynamic_section(binary):
    """(tag, value) pairs of readelf -d, e.g. ("RUNPATH", "/usr/lib/...")."""
    out = run(["readelf", "-d", binary]).stdout
    return re.findall(r"\((\w+)\)\s+[^\[]*\[([^\]]*)\]", out)


def dynamic_section_raw(binary):
    """(tag, text) pairs of readelf -d, e.g. ("FLAGS_1", "Flags: NOW PIE")."""
    out = run(["readelf", "-d", binary]).stdout
    return re.findall(r"^\s*0x[0-9a-f]+\s+\((\w+)\)\s+(.*)$", out, re.M)


def dynamic_values(binary, tag):
    return [value for t, value in dynamic_section(binary) if t == tag]


def version_needs(binary):
    """{library: [version node, ...]} that binary requires (.gnu.version_r)."""
    out = run(["readelf", "-V", binary]).stdout
    nodes, needed_from = {}, None
    for line in out[out.find(".gnu.version_r"):].splitlines():
        if m := re.search(r"File: (\S+)", line):
            needed_from = nodes.setdefault(m.group(1), [])
        elif (m := re.search(r"Name: (\S+)", line)) and needed_from is not None:
            needed_from.append(m.group(1))
    return nodes


def read_or_none(path):
    try:
        return path.read_bytes()
    except OSError:
        return None


def disk_states():
    """{disk name: what a record of it is made from that can change}.

    The kernel raises a disk's diskseq whenever other media is attached (a
    loop device set up or detached, a disk changed). Partitions added or
    removed (partx), a udev entry rewritten and a mount do not raise it, so
    the size, the partitions and their udev entries and mounts count too.
    """
    mounts = read_or_none(Path("/proc/self/mountinfo")) or b""
    mounted = [line.split()[2] for line in mounts.decode(errors="replace").splitlines()
               if len(line.split()) > 2]
    states = {}
    for disk in Path("/sys/block").iterdir():
        state = [read_or_none(disk / "diskseq"), read_or_none(disk / "size")]
        # A partition's name begins with its disk's; only those entries are
        # looked into, so a machine's many empty devices cost a read or two.
        try:
            parts = sorted(p for p in disk.iterdir()
                           if p.name.startswith(disk.name) and (p / "partition").exists())
        except OSError:
            parts = []
        for device in [disk, *parts]:
            dev = (read_or_none(device / "dev") or b"").decode().strip()
            state += [device.name, read_or_none(device / "size"),
                      read_or_none(Path(f"/run/udev/data/b{dev}")), mounted.count(dev)]
        states[disk.name] = state
    return states


DISK_BLOCK_HEADER = re.compile(r"-{15}(.+)-{18}")
DISK_ERROR_LINE = re.compile(r"\[(.+)\]Get disk info error\.")


def on_disks(output, keep, known):
    """output with only what it says of the disks in keep.

    The output holds lines that each name a disk in known (a list, as
    drivescan's; drivereport's line for a disk with no record) and blocks
    (drivereport's, from a header line to the next); any other line outside
    a block (the architecture, a name of no disk) stays.
    """
    kept, block = [], None
    for line in output.splitlines(keepends=True):
        bare = line.rstrip("\n")
        if m := DISK_BLOCK_HEADER.fullmatch(bare):
            block = m.group(1)
            disk = block
        elif (m := DISK_ERROR_LINE.fullmatch(bare)) or bare in known:
            block = None
            disk = m.group(1) if m else bare
        else:
            disk = block
        if disk is None or disk in keep:
            kept.append(line)
    return "".join(kept)


def same_output_as(command, reference):
    """What command and reference say of the disks that stayed the same.

    Other programs may attach and detach devices while the tests run: only
    the disks that were the same (the same diskseq, partitions, udev entries
    and mounts) before both ran and after are compared; one that came, went
    or changed in between proves nothing either way.
    """
    before = disk_states()
    expected = reference()
    got = command()
    after = disk_states()
    stable = {name for name, state in before.items() if after.get(name) == state}
    known = set(before) | set(after)
    return on_disks(got, stable, known), on_disks(expected, stable, known)


def same_disks_as(command, reference):
    """As same_output_as, for two functions that each give {disk: facts}."""
    before = disk_states()
    expected = reference()
    got = command()
    after = disk_states()
    stable = {name for name, state in before.items() if after.get(name) == state}
    return ({name: facts for name, facts in got.items() if name in stable},
            {name: facts for name, facts in expected.items() if name in stable})


def sysfacts_facts(output):
    """{disk: its object} of sysfacts' JSON output, and its system facts
    under the key None, which names no disk."""
    document = json.loads(output)
    facts = {json.dumps(disk["name"]).strip('"'): disk for disk in document["disks"]}
    facts[None] = document["system"]
    return facts


def report_facts(report):
    """{disk: (size in MiB to one decimal, serial or "-")} of drivereport's
    output, as the ctypes example prints them; disks without a record are
    left out, as the example leaves them."""
    facts, name, size = {}, None, None
    for line in report.splitlines():
        if m := DISK_BLOCK_HEADER.fullmatch(line):
            name = m.group(1)
        elif line.startswith("Disk Size:\t"):
            size = f"{float(line.split(chr(9))[1].split()[0]):.1f}"
        elif line.startswith("Disk Serial:\t") and name:
            serial = line.split("\t", 1)[1]
            facts[name] = (size, "-" if serial == "None" else serial)
    return facts


def example_facts(output):
    """The same from the ctypes example's table."""
    rows = output.splitlines()
    if not rows or rows[0].split()[:1] != ["NAME"]:
        raise Failure(f"list_disks.py printed no table:\n{output}")
    facts = {}
    for row in rows[1:]:
        name, size, *serial = row.split(None, 2)
        facts[name] = (size, serial[0] if serial else "")
    return facts


def sanitizer_preload(settings):
    """The environment in which a program built without the sanitizers
    (Python) loads a library built with them: their run-times first."""
    if not settings["sanitized"]:
        return {}
    runtimes = [run([settings["cc"], f"-print-file-name={name}"]).stdout.strip()
                for name in ("libasan.so", "libubsan.so")]
    # The interpreter's own allocations live to its exit.
    return {"LD_PRELOAD": " ".join(runtimes), "ASAN_OPTIONS": "detect_leaks=0"}


def installed_files(root):
    """Every file and link under root, relative to it."""
    return [str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir() or p.is_symlink()]


def sysconf_dir(prefix, sysconfdir):
    """Where an install under prefix puts the system configuration files:
    /etc for the prefix /usr, as GNUInstallDirs has it, else below the
    prefix, unless the configure named a directory of its own."""
    if os.path.isabs(sysconfdir):
        return Path(sysconfdir)
    return Path("/") / sysconfdir if str(prefix) == "/usr" else Path(prefix) / sysconfdir


def package_path(member):
    """A packaged file's name as the file lists hold it: below /usr without
    that prefix, or absolute."""
    name = member.lstrip(".")
    return name[len("/usr/"):] if name.startswith("/usr/") else name


def unit_values(unit, key):
    """The values of key in a systemd unit file, in order."""
    return [line.split("=", 1)[1] for line in unit.read_text().splitlines()
            if line.startswith(f"{key}=")]


def expect_equal(what, got, expected, failures):
    if got != expected:
        failures.append(f"{what}:\n--- got\n{got}\n--- expected\n{expected}")


def below(root, path):
    """path, an absolute install path, in the tree installed at root."""
    return Path(root) / str(path).lstrip("/")


class Package:
    def __init__(self, settings):
        self.s = settings
        self.stage = Path(settings["stage"])
        self.root = below(self.stage, settings["prefix"])
        self.work = Path(settings["work"])
        self.libdir = self.root / settings["base_libdir"]
        self.dirs = settings["dirs"]

    def staged(self, kind, *names):
        """The staged path of an install directory (bin, lib, include, man,
        doc, dataroot) or of names below it."""
        return below(self.stage, self.dirs[kind]).joinpath(*names)

    def staged_sysconf(self, *names):
        """The staged path of a file below the system configuration directory."""
        return below(self.stage, sysconf_dir(self.s["prefix"], self.s["sysconfdir"])).joinpath(*names)

    def installed_below_prefix(self):
        """Every staged file as an install elsewhere has it below its prefix:
        the system configuration files of the prefix /usr, in /etc, below
        the prefix's own."""
        files = installed_files(self.root)
        sysconf = self.staged_sysconf()
        if not sysconf.is_relative_to(self.root) and sysconf.is_dir():
            files += [f"{self.s['sysconfdir']}/{f}" for f in installed_files(sysconf)]
        return files

    def installed_rel(self, kind, *names):
        """The same below the prefix, as the layout checks name files."""
        return str(self.staged(kind, *names).relative_to(self.root))

    def program(self, name):
        return self.s["programs"][name]

    def reference(self, name):
        return lambda: run([self.program(name)]).stdout

    # --- stage -------------------------------------------------------------
    def check_stage(self):
        fresh_dir(self.stage)
        run([self.s["cmake"], "--install", self.s["build_dir"],
             "--prefix", self.s["prefix"]],
            env=dict(os.environ, DESTDIR=str(self.stage)))
        return []

    # --- layout ------------------------------------------------------------
    def check_layout(self):
        failures = []
        doc = f"doc/{self.s['package']}"
        expected = [self.staged("bin", p) for p in (
            "hostprobe", "drivescan", "drivereport", "drivecapture", "sysfacts")]
        expected += [self.staged("include", f"lib{stem}.h") for stem in ("zudiskinfo", "zusysinfo")]
        expected += [self.staged("man", page) for page in (
            "man1/hostprobe.1", "man1/drivescan.1", "man1/drivereport.1", "man1/drivecapture.1",
            "man1/sysfacts.1",
            "man3/libzudiskinfo.3", "man3/libzusysinfo.3")]
        expected += [self.staged("lib", "pkgconfig", f"lib{stem}.pc")
                     for stem in ("zudiskinfo", "zusysinfo")]
        expected += [self.staged("lib", "cmake/zusdk-system", f"zusdk-system-{name}.cmake")
                     for name in ("config", "config-version")]
        expected += [self.staged("doc", "copyright"),
                     self.staged("dataroot", f"{doc}-dev/copyright")]
        expected += [self.staged("dataroot", f"{doc}-dev/examples", name)
                     for name in ("list_disks.c", "list_disks.py", "system_summary.cpp")]
        expected += [self.staged_sysconf(name) for name in FACTS_FILES]
        expected += [self.root / "lib/systemd/system" / unit for unit in COLLECTOR_UNITS]
        for stem in ("zudiskinfo", "zusysinfo"):
            expected.append(self.libdir / f"lib{stem}.so.{self.s['version']}")
        failures += [f"missing {path.relative_to(self.stage)}" for path in expected
                     if not path.is_file()]

        # No path into the build or source tree survives installation, in
        # any byte of any file (symbol tables and string constants too). The
        # sanitizers record each source file's path as the compiler was
        # given it, so in their builds, which do not ship, only the dynamic
        # sections and the text files are read.
        tree_paths = [p.encode() for p in (self.s["build_dir"], self.s["source_dir"])]
        for path in sorted(self.stage.rglob("*")):
            if path.is_symlink() or not path.is_file():
                continue
            data = path.read_bytes()
            if self.s["sanitized"] and data[:4] == b"\x7fELF":
                data = "\n".join(v for _, v in dynamic_section(path)).encode()
            failures += [f"{path} names {tree.decode()}" for tree in tree_paths if tree in data]
        return failures

    # --- linking -----------------------------------------------------------
    def linking_table(self):
        """What the dynamic section of each binary must say, in the build tree
        and in the staged install: one row per file.

        soname       the SONAME
        exports      the symbols file its defined dynamic symbols must equal
        links        names in its directory that must be links to it
        needs        libraries NEEDED must hold
        needs_only   patterns every NEEDED entry must match (None: any)
        runpath      the exact DT_RUNPATH list (and never a DT_RPATH)
        versions     (library, version node) pairs the program must require
        """
        version = self.s["version"]
        build_lib = Path(self.s["build_lib_dir"])
        # The programs find the libraries from their own directory, so the
        # entry is the same wherever the tree is built or installed.
        build_runpath = self.program_runpath(Path(self.program("hostprobe")).parent, build_lib)
        stage_runpath = self.program_runpath(self.staged("bin"), self.libdir)
        c_program_needs = [r"libzudiskinfo\.so\.1", r"libc\.so\.6", r"libasan\.so.*",
                           r"libubsan\.so.*"]
        disk_node = ("libzudiskinfo.so.1", "ZUDISKINFO_1.0")
        system_node = ("libzusysinfo.so.1", "ZUSYSINFO_1.0")
        rows = []
        for where, libdir, bindir, runpath in (
                ("build tree", build_lib, None, build_runpath),
                ("stage", self.libdir, self.staged("bin"), stage_runpath)):
            for stem, node in (("zudiskinfo", "ZUDISKINFO_1.0"), ("zusysinfo", "ZUSYSINFO_1.0")):
                rows.append(dict(where=where, file=libdir / f"lib{stem}.so.{version}",
                                 soname=f"lib{stem}.so.1", exports=f"lib{stem}.symbols",
                                 links=[f"lib{stem}.so.1", f"lib{stem}.so"]))
            for name, nodes, only in (
                    ("hostprobe", [system_node], None),
                    ("drivescan", [disk_node], c_program_needs),
                    ("drivereport", [disk_node], c_program_needs),
                    ("sysfacts", [disk_node, system_node], None)):
                binary = bindir / name if bindir else Path(self.program(name))
                needs = [library for library, _ in nodes] + (["libc.so.6"] if only else [])
                rows.append(dict(where=where, file=binary, needs=needs, needs_only=only,
                                 runpath=[runpath], versions=nodes))
        return rows

    def program_runpath(self, bindir, libdir):
        """What a program in bindir carries to find the libraries in libdir:
        the kit's directory first, then libdir named from its own."""
        return f"{self.s['base_runpath']}:$ORIGIN/" + os.path.relpath(libdir, bindir)

    def check_linking(self):
        failures = []
        source = Path(self.s["tests_source_dir"])
        for row in self.linking_table():
            binary = row["file"]
            what = f"{binary.name} in the {row['where']}"
            dynamic = dynamic_section(binary)
            values = lambda tag: [v for t, v in dynamic if t == tag]
            if "soname" in row:
                expect_equal(f"SONAME of {what}", values("SONAME"), [row["soname"]], failures)
            for link in row.get("links", []):
                path = binary.parent / link
                if not path.is_symlink() or path.resolve() != binary.resolve():
                    failures.append(f"{path} is not a link to {binary.name}")
            if "exports" in row:
                expected = set((source / row["exports"]).read_text().split())
                out = run(["nm", "-D", "--defined-only", "-C", binary]).stdout
                exported = {line.split(None, 2)[2] for line in out.splitlines() if line.strip()}
                expect_equal(f"exported symbols of {what}", "\n".join(sorted(exported)),
                             "\n".join(sorted(expected)), failures)
            needed = values("NEEDED")
            for library in row.get("needs", []):
                if library not in needed:
                    failures.append(f"{what} does not need {library}: {needed}")
            if row.get("needs_only"):
                for library in needed:
                    if not any(re.fullmatch(p, library) for p in row["needs_only"]):
                        failures.append(f"{what} needs {library}, outside {row['needs_only']}")
            if "runpath" in row:
                expect_equal(f"RUNPATH of {what}", values("RUNPATH"), row["runpath"], failures)
                if values("RPATH"):
                    failures.append(f"{what} carries DT_RPATH, which beats LD_LIBRARY_PATH")
            for library, node in row.get("versions", []):
                nodes = version_needs(binary)
                if node not in nodes.get(library, []):
                    failures.append(f"{what} needs no {node} of {library}: {nodes}")

        # The symbols files are each header's whole interface, nothing more.
        headers = {
            "zudiskinfo": (r"\b(zuv_\w+)\s*\(", lambda s: s.split("@")[0]),
            "zusysinfo": (r"\b(get\w+)\s*\(",
                          lambda s: re.sub(r"^ZUV_SYSTEM::(\w+).*", r"\1", s)),
        }
        for stem, (declaration, function_of) in headers.items():
            listed = {function_of(s) for s in (source / f"lib{stem}.symbols").read_text().split()
                      if "@@" in s}
            header = self.staged("include", f"lib{stem}.h").read_text()
            header = re.sub(r"/\*.*?\*/|//[^\n]*", "", header, flags=re.S)
            declared = set(re.findall(declaration, header))
            expect_equal(f"functions of lib{stem}.h against lib{stem}.symbols",
                         sorted(declared), sorted(listed), failures)

        # A program records the version node it was linked against, so on a
        # library that lacks it the loader refuses to start it, naming the
        # version, rather than failing later at a missing symbol.
        older = fresh_dir(self.work / "older")
        run([self.s["cc"], "-shared", "-fPIC", "-o", older / "libzudiskinfo.so.1",
             "-Wl,-soname,libzudiskinfo.so.1",
             f"-Wl,--version-script={source / 'older' / 'older.map'}",
             source / "older" / "older.c"])
        proc = run([self.staged("bin", "drivescan")], check=False,
                   env=dict(os.environ, LD_LIBRARY_PATH=str(older)))
        if proc.returncode == 0 or "version `ZUDISKINFO_1.0' not found" not in proc.stderr:
            failures.append(f"drivescan on an older library: status {proc.returncode}, "
                            f"stderr {proc.stderr!r}")
        return failures

    # --- test doubles ------------------------------------------------------
    def check_test_doubles(self):
        """No test double is linked into a shipped library.

        The build tree's libraries still hold their symbol tables, local
        symbols included; each must name the library's own code (so the
        table is there to read), and nothing of the tests.
        """
        failures = []
        build_lib = Path(self.s["build_lib_dir"])
        own = {"zudiskinfo": "zu::zudiskinfo::", "zusysinfo": "zu::zusysinfo::"}
        for stem, namespace in own.items():
            library = build_lib / f"lib{stem}.so.{self.s['version']}"
            symbols = run(["nm", "-a", "-C", library]).stdout.splitlines()
            if not any(namespace in line for line in symbols):
                failures.append(f"{library.name} has no {namespace} symbol: "
                                "no symbol table to check")
            failures += [f"{library.name} holds a test double: {line.strip()}"
                         for line in symbols if TEST_DOUBLE_SYMBOL.search(line)]
        return failures

    # --- pkg-config --------------------------------------------------------
    def pkg_config(self, module, usr=None):
        """Flags for module from the .pc files of the stage, or of the
        unpacked packages' usr, and from nowhere else: no other .pc file
        (libudev.pc, blkid.pc) is reachable. The files name the real prefix;
        it is overridden, so -I, -L and the rpath all point into the tree."""
        if usr is None:
            usr, pcdir = self.root, self.staged("lib", "pkgconfig")
        else:
            pcdir = usr / self.s["deb_libdir"] / "pkgconfig"
        env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG_")}
        env["PKG_CONFIG_LIBDIR"] = str(pcdir)
        out = run(["pkg-config", f"--define-variable=prefix={usr}",
                   "--cflags", "--libs", module], env=env).stdout
        return out.split()

    def check_pkgconfig(self):
        failures = []
        source = Path(self.s["tests_source_dir"])
        work = fresh_dir(self.work / "pkgconfig")
        checks = (
            ("zudiskinfo_consumer", self.s["cc"], ["-std=c99"], "libzudiskinfo",
             self.reference("drivescan")),
            ("zusysinfo_consumer", self.s["cxx"], ["-std=c++17"], "libzusysinfo",
             lambda: f"{os.uname().machine}\n{os.uname().release}\n"),
        )
        for name, compiler, std, module, reference in checks:
            src = next(source.glob(f"{name}.c*"))
            exe = work / name
            run([compiler, *std, "-Wall", "-Wextra", "-Werror", *self.s["sanitize_flags"],
                 src, "-o", exe, *self.pkg_config(module)])
            expect_equal(f"run-time path of {name}",
                         dynamic_values(exe, "RUNPATH") + dynamic_values(exe, "RPATH"),
                         [str(self.libdir)], failures)
            # No LD_LIBRARY_PATH: the rpath of the .pc file finds the library.
            got, expected = same_output_as(
                lambda: run([exe], env=env_without_library_path()).stdout, reference)
            expect_equal(f"output of {name}", got, expected, failures)

        # libzusysinfo returns std::string of the C++11 library's ABI: a
        # program built for the old one cannot link with it, and is told so
        # by the linker rather than failing at run time.
        proc = run([self.s["cxx"], "-std=c++17", "-D_GLIBCXX_USE_CXX11_ABI=0",
                    *self.s["sanitize_flags"], source / "zusysinfo_consumer.cpp",
                    "-o", work / "old_abi_consumer", *self.pkg_config("libzusysinfo")], check=False)
        if proc.returncode == 0 or "undefined reference to `ZUV_SYSTEM::getSystemArchitecture" \
                not in proc.stderr:
            failures.append(f"a program of the old std::string ABI linked with libzusysinfo "
                            f"(status {proc.returncode}):\n{proc.stderr}")
        return failures

    # --- examples ----------------------------------------------------------
    def example_names(self, output):
        """The disk names of list_disks' table: the first column, below the
        heading."""
        rows = output.splitlines()
        if not rows or rows[0].split()[:1] != ["NAME"]:
            raise Failure(f"list_disks printed no table:\n{output}")
        return "".join(row.split()[0] + "\n" for row in rows[1:])

    def hostprobe_summary(self):
        """What system_summary should print, from hostprobe's lines."""
        said = dict(line.split(": ", 1) for line in
                    run([self.program("hostprobe")]).stdout.splitlines())
        known = lambda label: said.get(label) or "(unknown)"
        return (f"system: {known('System Version (Verbose)')}\n"
                f"kernel: {known('Kernel Version')} ({known('Architecture')})\n"
                f"serial: {known('Serial Number')}\n")

    def check_examples(self):
        """The examples, built in the build tree and again, as the -dev
        package installs them, through pkg-config against the stage, run:
        the disks drivescan lists, the system hostprobe describes. The
        ctypes example loads the build's library and the stage's by path,
        and gives drivereport's sizes and serials; its reader gone, it ends
        by SIGPIPE, as a filter does, saying nothing."""
        failures = []
        installed = self.staged("dataroot", f"doc/{self.s['package']}-dev/examples")
        env = env_without_library_path(**sanitizer_preload(self.s))
        for where, library, script in (
                ("build tree", Path(self.s["build_lib_dir"]), Path(self.s["examples_dir"]) / "list_disks.py"),
                ("stage", self.libdir, installed / "list_disks.py")):
            got, expected = same_disks_as(
                lambda: example_facts(run([self.s["python"], script,
                                           library / "libzudiskinfo.so.1"], env=env).stdout),
                lambda: report_facts(run([self.program("drivereport")]).stdout))
            expect_equal(f"output of list_disks.py on the {where}'s library", got, expected,
                         failures)
            # A pipe whose reader is gone before the first write.
            reader, writer = os.pipe()
            os.close(reader)
            closed = subprocess.run([self.s["python"], script, library / "libzudiskinfo.so.1"],
                                    stdout=writer, stderr=subprocess.PIPE, env=env)
            os.close(writer)
            if closed.returncode != -signal.SIGPIPE or closed.stderr:
                failures.append(f"list_disks.py of the {where} on a closed pipe: status "
                                f"{closed.returncode}, stderr {closed.stderr!r}")
        source = installed
        work = fresh_dir(self.work / "examples")
        for name, compiler, std, module in (
                ("list_disks", self.s["cc"], "-std=c99", "libzudiskinfo"),
                ("system_summary", self.s["cxx"], "-std=c++17", "libzusysinfo")):
            staged = work / name
            run([compiler, std, "-Wall", "-Wextra", "-Werror", *self.s["sanitize_flags"],
                 next(source.glob(f"{name}.c*")), "-o", staged, *self.pkg_config(module)])
            for where, exe in (("build tree", self.s["examples"][name]), ("stage", staged)):
                what = f"{name} from the {where}"
                if name == "list_disks":
                    got, expected = same_output_as(
                        lambda: self.example_names(run([exe], env=env_without_library_path())
                                                   .stdout),
                        self.reference("drivescan"))
                else:
                    got = run([exe], env=env_without_library_path()).stdout
                    expected = self.hostprobe_summary()
                expect_equal(f"output of {what}", got, expected, failures)
        return failures

    # --- CMake package -----------------------------------------------------
    def configure_consumer(self, prefix_path, build, flags=(), install_prefix="/usr/local",
                           options=()):
        """tests/packaging/consumer configured in build against prefix_path
        and nothing else: no system prefix, none from PATH, no package
        registry. A package that needed another one (find_dependency) would
        fail here."""
        flags = " ".join(flags)
        # CMake searches a prefix's lib/ and lib/<arch>/, and lib64/ only
        # where the platform uses it: the package's own directory is named
        # too, for a libdir this platform does not search (Fedora's lib64).
        package_dirs = Path(prefix_path) / Path(self.dirs["lib"]).relative_to(self.s["prefix"]) / "cmake"
        run([self.s["cmake"], "-S", Path(self.s["tests_source_dir"]) / "consumer",
             "-B", build, "-G", self.s["generator"],
             f"-DCMAKE_PREFIX_PATH={prefix_path};{package_dirs}",
             f"-DCMAKE_INSTALL_PREFIX={install_prefix}",
             f"-DZUSDK_INSTALLED_VERSION={self.s['version']}",
             "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
             "-DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF",
             "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
             "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF",
             f"-DCMAKE_MAKE_PROGRAM={self.s['make_program']}",
             f"-DCMAKE_C_COMPILER={self.s['cc']}", f"-DCMAKE_CXX_COMPILER={self.s['cxx']}",
             f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}",
             f"-DCMAKE_EXE_LINKER_FLAGS={flags}", *options])
        cache = (build / "CMakeCache.txt").read_text()
        found = re.search(r"^zusdk-system_DIR:PATH=(.*)$", cache, re.M).group(1)
        if not Path(found).resolve().is_relative_to(Path(prefix_path).resolve()):
            raise Failure(f"find_package found zusdk-system in {found}, not in {prefix_path}")
        run([self.s["cmake"], "--build", build])
        return build / "kit_consumer"

    def check_cmake(self):
        if reason := self.not_relocatable():
            print(f"skipped: {reason}")
            return None
        failures = []
        build = fresh_dir(self.work / "cmake-consumer")
        # A project of an older C++ is raised to what the C++ library's
        # interface needs, as its target says.
        consumer = self.configure_consumer(self.root, build, self.s["sanitize_flags"], options=[
            "-DCMAKE_CXX_STANDARD=98", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
        commands = json.loads((build / "compile_commands.json").read_text())
        cxx = [c["command"] for c in commands if c["file"].endswith("main.cpp")]
        if len(cxx) != 1 or not re.search(r"-std=(c|gnu)\+\+11\b", cxx[0]):
            failures.append(f"the C++ consumer asking for C++98 is not built as C++11: {cxx}")
        got, expected = same_output_as(
            lambda: run([consumer], env=env_without_library_path()).stdout,
            self.consumer_reference())
        expect_equal("output of the find_package consumer", got, expected, failures)

        # Installed, it finds the libraries where the staged tree will be
        # installed; no path into the stage or the build survives.
        stage = fresh_dir(self.work / "cmake-consumer-stage")
        run([self.s["cmake"], "--install", build], env=dict(os.environ, DESTDIR=str(stage)))
        expect_equal("run-time path of the installed find_package consumer",
                     dynamic_values(stage / "usr/local/bin/kit_consumer", "RUNPATH"),
                     [self.installed_libdir()], failures)
        return failures

    def installed_libdir(self):
        """Where the libraries are once this build's install is in place."""
        return str(Path(self.s["prefix"]) / self.s["base_libdir"])

    def consumer_reference(self):
        """What the consumer projects print: the architecture, then the disks."""
        reference = self.reference("drivescan")
        return lambda: f"{os.uname().machine}\n{reference()}"

    # --- installed under another prefix ------------------------------------
    def check_prefix(self):
        """cmake --install --prefix elsewhere: the programs start there
        without the package, and from a copy of the tree moved elsewhere
        (the kit's directory first, then the tree's own, found from the
        program's place); a CMake project built against that tree runs once
        installed."""
        if reason := self.not_relocatable():
            print(f"skipped: {reason}")
            return None
        failures = []
        work = fresh_dir(self.work / "prefix")
        tree = work / "opt" / "zusdk"
        run([self.s["cmake"], "--install", self.s["build_dir"], "--prefix", tree],
            env=env_without_destdir())
        bin_rel = Path(self.dirs["bin"]).relative_to(self.s["prefix"])

        self.configure_consumer(tree, work / "consumer-build", self.s["sanitize_flags"],
                                install_prefix=work / "consumer")
        run([self.s["cmake"], "--install", work / "consumer-build"], env=env_without_destdir())
        consumer = work / "consumer" / "bin" / "kit_consumer"
        expect_equal("run-time path of the installed consumer", dynamic_values(consumer, "RUNPATH"),
                     [str(tree / self.s["base_libdir"])], failures)
        got, expected = same_output_as(
            lambda: run([consumer], env=env_without_library_path()).stdout,
            self.consumer_reference())
        expect_equal("output of the installed consumer", got, expected, failures)

        # The programs there, then in a copy of the tree moved elsewhere.
        kit = Path(self.s["base_runpath"])
        moved = work / "moved" / "zusdk"
        for where in (tree, moved):
            if where == moved:
                shutil.copytree(tree, moved, symlinks=True)
                shutil.rmtree(tree)
            libdir = where / self.s["base_libdir"]
            programs = (("hostprobe", "libzusysinfo.so.1"), ("drivescan", "libzudiskinfo.so.1"),
                        ("drivereport", "libzudiskinfo.so.1"))
            loads = programs + (("sysfacts", "libzudiskinfo.so.1"), ("sysfacts", "libzusysinfo.so.1"))
            for program, library in loads:
                binary = where / bin_rel / program
                expected_from = kit if (kit / library).exists() else libdir
                trace = run([binary], env=env_without_library_path(LD_TRACE_LOADED_OBJECTS="1"))
                loaded = re.search(rf"^\s*{re.escape(library)} => (\S+)", trace.stdout, re.M)
                if not loaded or Path(loaded.group(1)).resolve() != (expected_from / library).resolve():
                    failures.append(f"{binary} does not load {library} from {expected_from}:\n"
                                    f"{trace.stdout}")
            # The three programs' outputs one after the other, compared at once.
            got, expected = same_output_as(
                lambda: "".join(run([where / bin_rel / program], env=env_without_library_path())
                                .stdout for program, _ in programs),
                lambda: "".join(self.reference(program)() for program, _ in programs))
            expect_equal(f"output of the programs in {where}", got, expected, failures)
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        return failures

    def not_relocatable(self):
        """Why the install cannot be read from another place (a stage or
        another prefix), or None: an install directory outside the prefix."""
        outside = [f"{name}={value}" for name, value in self.s["install_dirs"].items()
                   if os.path.isabs(value)]
        if outside:
            return (f"{', '.join(outside)} lie outside the prefix {self.s['prefix']}: the "
                    "install is not relocatable, so it cannot be read from another place")
        return None

    # --- added with add_subdirectory ---------------------------------------
    def check_subproject(self):
        """A parent project that adds this one with add_subdirectory builds
        and runs a program on both libraries, with our outputs inside our
        own binary directory; its install holds only its own files, and all
        of ours, the same as a top-level install, once it asks for them with
        ZUSDK_INSTALL. Its installed program finds the libraries where they
        are installed: the kit's directory, or its own prefix once it
        installs ours. Neither way brings our Debian packages into its
        build."""
        if self.s["sanitized"]:
            print("skipped: the parent is built without sanitizers whatever this "
                  "build is; the release preset runs it")
            return None
        if reason := self.not_relocatable():
            print(f"skipped: {reason}")
            return None
        failures = []
        work = fresh_dir(self.work / "subproject")
        build = work / "build"
        ours = sorted(self.installed_below_prefix())
        for install_ours, expected in ((None, []), ("ON", ours)):
            what = "with ZUSDK_INSTALL=ON" if install_ours else "by default"
            prefix = fresh_dir(work / f"installed-{install_ours or 'default'}")
            run([self.s["cmake"], "-S", Path(self.s["tests_source_dir"]) / "subproject",
                 "-B", build, "-G", self.s["generator"],
                 f"-DZUSDK_SOURCE_DIR={self.s['source_dir']}",
                 f"-DCMAKE_BUILD_TYPE={self.s['build_type']}", f"-DCMAKE_INSTALL_PREFIX={prefix}",
                 *[f"-D{name}={value}" for name, value in self.s["install_dirs"].items()],
                 f"-DCMAKE_MAKE_PROGRAM={self.s['make_program']}",
                 f"-DCMAKE_C_COMPILER={self.s['cc']}",
                 f"-DCMAKE_CXX_COMPILER={self.s['cxx']}"]
                + ([f"-DZUSDK_INSTALL={install_ours}"] if install_ours else []))
            run([self.s["cmake"], "--build", build, "--parallel", "4"])
            run([self.s["cmake"], "--install", build], env=env_without_destdir())
            expect_equal(f"files the parent installs {what}",
                         "\n".join(sorted(installed_files(prefix))),
                         "\n".join(sorted(expected + ["bin/kit_consumer"])), failures)
            packaging = sorted(str(p.relative_to(build)) for p in build.rglob("CPack*Config.cmake"))
            if packaging:
                failures.append(f"the parent's build {what} holds our packaging: {packaging}")
            installed = prefix / "bin" / "kit_consumer"
            libdir = prefix / self.s["base_libdir"] if install_ours else self.s["base_runpath"]
            expect_equal(f"run-time path of the parent's program installed {what}",
                         dynamic_values(installed, "RUNPATH"), [str(libdir)], failures)
        got, expected = same_output_as(
            lambda: run([installed], env=env_without_library_path()).stdout,
            self.consumer_reference())
        expect_equal("output of the parent's installed program", got, expected, failures)
        got, expected = same_output_as(
            lambda: run([build / "kit_consumer"], env=env_without_library_path()).stdout,
            self.consumer_reference())
        expect_equal("output of the parent's program", got, expected, failures)
        # Our outputs are in our binary directory, not the parent's.
        ours_outside = sorted(str(p.relative_to(build)) for p in build.rglob("*")
                              if not p.is_dir()
                              and re.fullmatch(r"libzu(disk|sys)info\.so.*|drive(scan|report)|hostprobe|sysfacts",
                                               p.name)
                              and not p.is_relative_to(build / "zusdk-system"))
        if ours_outside:
            failures.append(f"our outputs in the parent's binary directory: {ours_outside}")
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        return failures

    # --- documents ---------------------------------------------------------
    def check_documents(self):
        """The programs' output quoted in the manual pages is the README's:
        a page's example session of a program the README shows too is a
        part of the README's, line for line."""
        failures, compared = [], []
        readme = (Path(self.s["source_dir"]) / "README.md").read_text()
        sessions = {m.group(1): m.group(2) for m in
                    re.finditer(r"^    \$ (\w+)\n((?:    .*\n)*)", readme, re.M)}
        for page in sorted(Path(self.s["man_dir"]).glob("man1/*.1")):
            text = page.read_text()
            for program, output in re.findall(r"^\.nf\n\$ (\w+)\n(.*?)^\.fi$", text, re.M | re.S):
                quoted = re.sub(r"\\(-|e|&)", lambda m: {"-": "-", "e": "\\", "&": ""}[m.group(1)],
                                output)
                if program not in sessions:
                    continue
                compared.append(program)
                in_readme = "".join(line[4:] + "\n" for line in sessions[program].splitlines())
                if quoted not in in_readme:
                    failures.append(f"{page.name}'s example of {program} is not in the README's:\n"
                                    f"{quoted}--- README:\n{in_readme}")
        if not compared:
            failures.append("no page shows a session the README shows: nothing was compared")
        return failures

    # --- set-up command ----------------------------------------------------
    def check_setup_run(self):
        """`tools/setup.sh run` and `tools/setup.sh package` need only the
        packages they install, and `run` builds only the programs it runs.

        A fresh machine then has no GoogleTest or Python for the tests, so
        neither mode may configure them. Both run on a copy of the source
        tree, without its history, whose tests refuse to be configured.
        """
        failures = []
        source = Path(self.s["source_dir"])
        copy = fresh_dir(self.work / "setup-run") / "src"
        # Without the history and the build trees, this one included wherever it is.
        build = Path(self.s["build_dir"]).resolve()
        shutil.copytree(source, copy, symlinks=True, ignore=lambda d, names: [
            n for n in names if Path(d) == source and re.fullmatch(r"\.git|build(-.*)?", n)
            or (Path(d) / n).resolve() == build])
        (copy / "tests" / "CMakeLists.txt").write_text(
            'message(FATAL_ERROR "the run mode configured the tests")\n')
        proc = run(["bash", copy / "tools" / "setup.sh", "run"], check=False,
                   env=env_without_library_path())
        if proc.returncode != 0:
            return [f"tools/setup.sh run exited {proc.returncode}\n{proc.stdout}{proc.stderr}"]
        expected = "$ hostprobe\n" + self.reference("hostprobe")()
        if expected not in proc.stdout:
            failures.append(f"tools/setup.sh run did not print\n{expected}\nin\n{proc.stdout}")
        for program in ("drivescan", "drivereport", "sysfacts"):
            if f"$ {program}\n" not in proc.stdout:
                failures.append(f"tools/setup.sh run did not run {program}:\n{proc.stdout}")
        # It builds what it runs and nothing more: not the benchmark's programs.
        built = sorted(p.name for p in (copy / "build/release/bin").iterdir())
        if built != ["drivereport", "drivescan", "hostprobe", "sysfacts"]:
            failures.append(f"tools/setup.sh run built {built}, not only the programs it runs")

        # No history in the copy: the packages are dated as a tarball's would be.
        proc = run(["bash", copy / "tools" / "setup.sh", "package"], check=False,
                   env=env_without_library_path(SOURCE_DATE_EPOCH="1767225600"))
        if proc.returncode != 0:
            return failures + [f"tools/setup.sh package exited {proc.returncode}\n"
                               f"{proc.stdout}{proc.stderr}"]
        debs = [copy / "build/release/deb" / file for file in self.deb_file_names().values()]
        written = sorted(f"wrote {deb.relative_to(copy)}" for deb in debs)
        if sorted(proc.stdout.splitlines()[-len(debs):]) != written:
            failures.append(f"tools/setup.sh package did not end with {written}:\n{proc.stdout}")
        if all(deb.is_file() for deb in debs):
            depends = run(["dpkg-deb", "-f", debs[0], "Depends"]).stdout
            if "libudev1" not in depends:
                failures.append(f"the runtime package of tools/setup.sh package depends on "
                                f"{depends.strip()!r}")
        shutil.rmtree(copy.parent, ignore_errors=True)
        return failures

    # --- Debian package ----------------------------------------------------
    def package_names(self):
        """The runtime, -dev and collector packages."""
        runtime = self.s["package"]
        return runtime, f"{runtime}-dev", f"{runtime}-collector"

    def deb_file_names(self):
        """{package name: the file cpack names it}: the collector, a script
        and units, is for every architecture."""
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        runtime, dev, collector = self.package_names()
        return {name: f"{name}_{self.s['version']}_{arch if name != collector else 'all'}.deb"
                for name in (runtime, dev, collector)}

    def make_debs(self, cpack_config, out, env=None):
        """cpack's packages in out: {package name: path}."""
        run([self.s["cpack"], "-G", "DEB", "--config", cpack_config, "-B", out], env=env)
        debs = {name: out / file for name, file in self.deb_file_names().items()}
        made = sorted(p.name for p in out.glob("*.deb"))
        if made != sorted(p.name for p in debs.values()):
            raise Failure(f"cpack made {made}, not {sorted(p.name for p in debs.values())}")
        return debs

    def check_deb_tools(self):
        """Without dpkg-shlibdeps, or the `file` it needs, cpack makes no
        package rather than one without Depends."""
        if self.s["sanitized"]:
            print("skipped: a sanitizer build is not what ships")
            return None
        failures = []
        for hidden in ("dpkg-shlibdeps", "file"):
            # PATH as it is, less one program.
            bin_dir = fresh_dir(self.work / "deb-tools" / hidden / "bin")
            for directory in os.environ.get("PATH", "").split(":"):
                for tool in Path(directory or ".").glob("*"):
                    if tool.name != hidden and not (bin_dir / tool.name).exists() \
                            and tool.is_file() and os.access(tool, os.X_OK):
                        (bin_dir / tool.name).symlink_to(tool.resolve())
            out = self.work / "deb-tools" / hidden / "debs"
            proc = run([self.s["cpack"], "-G", "DEB", "--config", self.s["cpack_config"],
                        "-B", out], env=dict(os.environ, PATH=str(bin_dir)), check=False)
            made = sorted(p.name for p in out.glob("*.deb"))
            if proc.returncode == 0 or made:
                failures.append(f"without {hidden} cpack exited {proc.returncode} and made {made}")
            elif f"{hidden} is not installed" not in proc.stdout + proc.stderr:
                failures.append(f"without {hidden} cpack said\n{proc.stdout}{proc.stderr}")
        shutil.rmtree(self.work / "deb-tools", ignore_errors=True)
        return failures

    def deb_skip_reason(self):
        if self.s["sanitized"]:
            return ("a sanitizer build is not what ships; the release preset builds and checks "
                    "the Debian packages")
        if self.s["deb_layout_problems"]:
            return f"this configure's layout is not a Debian package's: {self.s['deb_layout_problems']}"
        return None

    def check_deb(self):
        if reason := self.deb_skip_reason():
            if not self.s["sanitized"]:
                # Refused, saying why, rather than made in a layout lintian rejects.
                out = fresh_dir(self.work / "deb")
                proc = run([self.s["cpack"], "-G", "DEB", "--config", self.s["cpack_config"],
                            "-B", out], check=False)
                made = sorted(p.name for p in out.glob("*.deb"))
                if proc.returncode == 0 or made or \
                        "not a Debian package's" not in proc.stdout + proc.stderr:
                    return [f"cpack on a configure of another layout exited {proc.returncode}, "
                            f"made {made}:\n{proc.stdout}{proc.stderr}"]
            print(f"skipped: {reason}")
            return None
        failures = []
        out = fresh_dir(self.work / "deb")
        debs = self.make_debs(self.s["cpack_config"], out)
        runtime, dev, collector = self.package_names()

        # The runtime package's description names each of its programs.
        description = run(["dpkg-deb", "-f", debs[runtime], "Description"]).stdout
        for program in sorted(f[len("bin/"):] for f in RUNTIME_PACKAGE_FILES
                              if f.startswith("bin/")):
            if not re.search(rf"\b{program}\b", description):
                failures.append(f"the description of {runtime} does not name {program}:\n"
                                f"{description}")

        depends = run(["dpkg-deb", "-f", debs[runtime], "Depends"]).stdout
        packages = set(re.findall(r"(?:^|[,|])\s*([a-z0-9][a-z0-9.+-]*)", depends))
        for needed in ("libc6", "libudev1", "libblkid1", "libstdc++6"):
            if needed not in packages:
                failures.append(f"Depends of {runtime} lacks {needed}: {depends.strip()}")
        expect_equal(f"Depends of {dev}", run(["dpkg-deb", "-f", debs[dev], "Depends"]).stdout,
                     f"{runtime} (= {self.s['version']})\n", failures)
        # The collector runs the runtime package's sysfacts into the directory
        # node_exporter's package makes and serves.
        expect_equal(f"Depends of {collector}",
                     run(["dpkg-deb", "-f", debs[collector], "Depends"]).stdout,
                     f"{runtime} (= {self.s['version']}), prometheus-node-exporter\n", failures)

        # Each file in exactly one package, and every installed file in one.
        fields = dict(version=self.s["version"], package=runtime, libdir=self.s["deb_libdir"],
                      config=self.s["build_type"].lower() or "noconfig")
        listed = {}
        for name, files in ((runtime, RUNTIME_PACKAGE_FILES), (dev, DEV_PACKAGE_FILES),
                            (collector, COLLECTOR_PACKAGE_FILES)):
            contents = run(["dpkg-deb", "-c", debs[name]]).stdout
            got = {package_path(re.sub(r" -> .*", "", line.split(None, 5)[5]))
                   for line in contents.splitlines() if not line.startswith("d")}
            listed[name] = got
            expect_equal(f"files of {name}", "\n".join(sorted(got)),
                         "\n".join(sorted(f.format(**fields) for f in files)), failures)
        shipped = set().union(*listed.values())
        for path in sorted(self.stage.rglob("*")):
            rel = package_path("/" + str(path.relative_to(self.stage)))
            if not path.is_dir() and rel not in shipped and f"{rel}.gz" not in shipped:
                failures.append(f"{rel} is installed but in no package")

        # The packages unpacked into one root, as a developer installs them.
        root = fresh_dir(out / "root")
        for deb in debs.values():
            run(["dpkg-deb", "-x", deb, root])
        usr = root / "usr"
        # Each page as the build made it, dated as the changelog's latest
        # entry and telling how to report a wrong record.
        changelog = gzip.decompress(
            (usr / f"share/doc/{runtime}/changelog.gz").read_bytes()).decode()
        released = time.strftime("%Y-%m-%d", time.strptime(
            changelog_trailer(changelog)[1][5:16], "%d %b %Y"))
        pages = sorted(str(p.relative_to(usr / "share/man"))[:-len(".gz")]
                       for p in (usr / "share/man").rglob("*.gz"))
        expect_equal("manual pages", pages, sorted(
            f[len("share/man/"):-len(".gz")] for f in RUNTIME_PACKAGE_FILES | DEV_PACKAGE_FILES
            if f.startswith("share/man/")), failures)
        for page in pages:
            packed = usr / "share/man" / f"{page}.gz"
            header = packed.read_bytes()[:10]
            # gzip -9n: no file name (flag 0x08), no time stamp, best compression.
            if header[3] & 0x08 or header[4:8] != b"\0\0\0\0" or header[8] != 2:
                failures.append(f"{page}.gz is not compressed with gzip -9n")
            text = gzip.decompress(packed.read_bytes())
            built = Path(self.s["man_dir"]) / page
            if text != built.read_bytes():
                failures.append(f"{page}.gz differs from {built}")
            text = text.decode()
            th = re.search(r'^\.TH \S+ \d "([^"]*)" "([^"]*)"', text, re.M)
            if not th or th.groups() != (released, f"{runtime} {self.s['version']}"):
                failures.append(f"{page}: .TH says {th and th.groups()}, not the date of "
                                f"the changelog's entry ({released}) and the version")
            bugs = re.search(r"^\.SH REPORTING BUGS\n(.*?)(?=^\.SH|\Z)", text, re.M | re.S)
            if not bugs or "drivecapture" not in bugs.group(1):
                failures.append(f"{page} has no REPORTING BUGS section naming drivecapture")

        # The programs' run-time path is the absolute kit directory; point
        # the loader into the unpacked root instead, and make sure it was used.
        libdir = usr / self.s["base_libdir"]
        env = dict(os.environ, LD_LIBRARY_PATH=str(libdir))
        for program, libraries in (("hostprobe", ["libzusysinfo.so.1"]),
                                   ("drivescan", ["libzudiskinfo.so.1"]),
                                   ("drivereport", ["libzudiskinfo.so.1"]),
                                   ("sysfacts", ["libzudiskinfo.so.1", "libzusysinfo.so.1"])):
            binary = usr / "bin" / program
            trace = run([binary], env=dict(env, LD_TRACE_LOADED_OBJECTS="1")).stdout
            for library in libraries:
                if f"{library} => {libdir}/{library}" not in trace:
                    failures.append(f"{program} does not load {library} from the package:\n{trace}")
            if program == "sysfacts":
                packaged = sysfacts_facts(run([binary], env=env).stdout)
                built = sysfacts_facts(self.reference(program)())
                expect_equal("system facts of the packaged sysfacts", packaged[None], built[None], failures)
                got, expected = same_disks_as(lambda: sysfacts_facts(run([binary], env=env).stdout),
                                              lambda: sysfacts_facts(self.reference(program)()))
            else:
                got, expected = same_output_as(lambda: run([binary], env=env).stdout,
                                               self.reference(program))
            expect_equal(f"output of the packaged {program}", got, expected, failures)

        # The packaged capture tool is the script the capture test runs, and
        # starts from the package. (A capture walks every block device of the
        # machine: its cost is the capture test's and the benchmark's.)
        packaged = usr / "bin/drivecapture"
        script = Path(self.s["source_dir"]) / "src/disk/drivecapture.sh"
        if packaged.read_bytes() != script.read_bytes() or not os.access(packaged, os.X_OK):
            failures.append(f"the packaged drivecapture is not {script}, executable")
        said = run([packaged, "--help"]).stdout
        if not said.startswith("usage: drivecapture"):
            failures.append(f"the packaged drivecapture --help said {said!r}")

        # A program built against the unpacked -dev package, through its
        # pkg-config file, runs on the runtime package's library...
        source = Path(self.s["tests_source_dir"])
        consumer = out / "zudiskinfo_consumer"
        run([self.s["cc"], "-std=c99", "-Wall", "-Werror", source / "zudiskinfo_consumer.c",
             "-o", consumer, *self.pkg_config("libzudiskinfo", usr)])
        got, expected = same_output_as(
            lambda: run([consumer], env=env_without_library_path()).stdout,
            self.reference("drivescan"))
        expect_equal("output of a program built on the unpacked packages", got, expected,
                     failures)
        # ...and, linked with the kit's run-time path as it would be when
        # packaged, dpkg-shlibdeps gives its package a Depends on the runtime
        # package, from that package's shlibs file alone.
        failures += self.shlibdeps_of_a_dependent(debs[runtime], usr, out / "dependent")

        tags = run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                    "--show-overrides", "--fail-on", "none", *debs.values()]).stdout
        justification = []
        for line in tags.splitlines():
            tag = re.match(r"([EWIPX]): \S+: (\S+)", line)
            if tag and tag.group(2) not in KEPT_LINTIAN_TAGS:
                failures.append(f"lintian: {line}")
            # An override is shown after its justification, the comment
            # above it in the overrides file.
            if line.startswith("N: "):
                justification.append(line[3:])
            elif line.startswith("O: "):
                said = " ".join(justification)
                if not said or "SPDX" in said:
                    failures.append(f"lintian override {line[3:]} is justified by {said!r}")
                justification = []
        return failures

    def shlibdeps_of_a_dependent(self, runtime_deb, usr, work):
        work = fresh_dir(work)
        runtime = self.package_names()[0]
        # dpkg-shlibdeps works in a source tree: debian/control, and the
        # package built from it in debian/<package>, next to the runtime
        # package unpacked with its control files.
        (work / "debian").mkdir()
        (work / "debian" / "control").write_text("")
        run(["dpkg-deb", "-R", runtime_deb, work / "debian" / runtime])
        binary = work / "debian" / "dependent" / "usr" / "bin" / "dependent"
        binary.parent.mkdir(parents=True)
        flags = [f for f in self.pkg_config("libzudiskinfo", usr) if "-rpath" not in f]
        run([self.s["cc"], "-std=c99", Path(self.s["tests_source_dir"]) / "zudiskinfo_consumer.c",
             "-o", binary, *flags, f"-Wl,-rpath,{self.s['base_runpath']}"])
        out = run(["dpkg-shlibdeps", "-O", "-e", binary], cwd=work).stdout
        depends = re.sub(r"^shlibs:Depends=", "", out.strip())
        expected = f"{runtime} (>= {self.s['version']})"
        if expected not in [d.strip() for d in depends.split(",")]:
            return [f"dpkg-shlibdeps gives a dependent package {depends!r}, without {expected}"]
        return []

    def unpacked_packages(self):
        """The root the deb check unpacked every package into."""
        root = self.work / "deb" / "root"
        if not root.is_dir():
            raise Failure(f"no unpacked packages in {root}: the deb check makes them")
        return root

    # --- hardening ---------------------------------------------------------
    def check_hardening(self):
        """Each ELF file of the packages as shipped: position-independent
        programs, read-only relocations bound at load time, no executable
        stack, the stack protector, and fortified calls where the code calls
        functions that have a fortified form."""
        if reason := self.deb_skip_reason():
            print(f"skipped: {reason}")
            return None
        root = self.unpacked_packages()
        failures = []
        libc = run(["gcc", "-print-file-name=libc.so.6"]).stdout.strip()
        libc_symbols = run(["nm", "-D", "--defined-only", libc]).stdout
        fortifiable = set(re.findall(r"\b__(\w+)_chk@", libc_symbols))
        elf_files = sorted(p for p in root.rglob("*") if p.is_file() and not p.is_symlink()
                           and p.read_bytes()[:4] == b"\x7fELF")
        expect_equal("ELF files of the packages",
                     sorted(str(p.relative_to(root / "usr")) for p in elf_files),
                     sorted(f.format(version=self.s["version"])
                            for f in RUNTIME_PACKAGE_FILES
                            if f.startswith("bin/") and f not in SHIPPED_SCRIPTS
                            or f.endswith(".so.{version}")), failures)
        for elf in elf_files:
            rel = elf.relative_to(root)
            program = elf.parent.name == "bin"
            header = run(["readelf", "-hlW", elf]).stdout
            flags = {v for t, v in dynamic_section_raw(elf) if t in ("FLAGS", "FLAGS_1")}
            flag_words = set(" ".join(flags).replace("Flags:", "").split())
            if program and not ("DYN" in re.search(r"Type:\s+(\S+)", header).group(1)
                                and "PIE" in flag_words):
                failures.append(f"{rel} is not a position-independent executable")
            if not re.search(r"^\s+GNU_RELRO\s", header, re.M):
                failures.append(f"{rel} has no GNU_RELRO segment")
            if not flag_words & {"BIND_NOW", "NOW"}:
                failures.append(f"{rel} is not bound at load time (no BIND_NOW): {flags}")
            stack = re.search(r"^\s+GNU_STACK\s.*\s(R?W?E?)\s+0x\w+$", header, re.M)
            if not stack or "E" in stack.group(1):
                failures.append(f"{rel} has an executable stack or none declared")
            imported = {line.split()[-1].split("@")[0] for line in
                        run(["nm", "-D", "--undefined-only", elf]).stdout.splitlines()}
            if elf.name.split(".")[0] in STACK_PROTECTED and "__stack_chk_fail" not in imported:
                failures.append(f"{rel} carries no stack protector")
            plain = sorted(imported & fortifiable)
            fortified = sorted(f for f in imported if re.fullmatch(r"__\w+_chk", f)
                               and f != "__stack_chk_fail")
            if plain and not fortified:
                failures.append(f"{rel} calls {plain} and none of them fortified")
        return failures

    # --- collector package -------------------------------------------------
    def check_collector(self):
        """The collector package as systemd and dpkg meet it: its service
        runs the runtime package's sysfacts into node_exporter's textfile
        directory, as do the facts the runtime package gives Ansible and
        Facter; systemd-analyze verify finds nothing to say of its units;
        and its maintainer scripts, run as dpkg runs them for another root
        (DPKG_ROOT, so that the machine's own systemd is never touched),
        enable the timer when installed, leave it as the administrator
        left it on an upgrade, take the facts file away on removal and
        every trace of the timer on purge."""
        if reason := self.deb_skip_reason():
            print(f"skipped: {reason}")
            return None
        unpacked = self.unpacked_packages()
        failures = []
        units = unpacked / "usr/lib/systemd/system"
        service, timer = (units / unit for unit in COLLECTOR_UNITS)
        expect_equal("ExecStart of the collector's service", unit_values(service, "ExecStart"),
                     [COLLECTOR_COMMAND], failures)
        program = COLLECTOR_COMMAND.split()[0]
        if not (below(unpacked, program)).is_file():
            failures.append(f"the service runs {program}, which no package holds")
        for fact in FACTS_FILES:
            script = below(unpacked, Path("/etc") / fact).read_text()
            if f"'{program}'" not in script:
                failures.append(f"/etc/{fact} does not run {program}:\n{script}")

        # verify checks that the command is there: the unpacked one, in copies.
        analyze = shutil.which("systemd-analyze")
        if analyze:
            copies = fresh_dir(self.work / "collector" / "units")
            for unit in (service, timer):
                (copies / unit.name).write_text(
                    unit.read_text().replace(f"={program} ", f"={below(unpacked, program)} "))
            proc = run([analyze, "verify", "--man=no", *(copies / u for u in COLLECTOR_UNITS)],
                       check=False)
            if proc.returncode != 0 or proc.stdout or proc.stderr:
                failures.append(f"systemd-analyze verify of the units exited {proc.returncode}:\n"
                                f"{proc.stdout}{proc.stderr}")
        else:
            print("note: no systemd-analyze (package systemd): the units are not verified")

        collector = self.package_names()[2]
        deb = self.work / "deb" / self.deb_file_names()[collector]
        root = fresh_dir(self.work / "collector" / "root")
        control = fresh_dir(self.work / "collector" / "control")
        run(["dpkg-deb", "-x", deb, root])
        run(["dpkg-deb", "-e", deb, control])
        link = root / "etc/systemd/system/timers.target.wants" / COLLECTOR_UNITS[1]
        textfile = below(root, TEXTFILE)
        textfile.parent.mkdir(parents=True)

        def script(name, *args):
            proc = run(["sh", control / name, *args], check=False, env=dict(
                os.environ, DPKG_ROOT=str(root), DPKG_MAINTSCRIPT_PACKAGE=collector,
                DPKG_MAINTSCRIPT_NAME=name))
            if proc.returncode != 0 or proc.stderr:
                failures.append(f"{name} {' '.join(args)} exited {proc.returncode}: {proc.stderr}")

        def enabled():
            return link.is_symlink() and os.readlink(link) == f"/usr/lib/systemd/system/{link.name}"

        script("postinst", "configure", "")
        if not enabled():
            failures.append(f"installed, the timer is not enabled: no link {link}")
        link.unlink()  # systemctl disable, as the administrator would
        script("postinst", "configure", self.s["version"])
        if link.is_symlink():
            failures.append("an upgrade enabled the timer the administrator had disabled")
        link.symlink_to(f"/usr/lib/systemd/system/{link.name}")
        textfile.write_text("zusdk_system_info 1\n")
        script("prerm", "remove")
        script("postrm", "remove")
        if textfile.exists():
            failures.append(f"removed, the package left {TEXTFILE} for node_exporter to serve")
        script("postrm", "purge")
        left = sorted(str(p.relative_to(root)) for p in (root / "etc", root / "var/lib/systemd")
                      for p in (p.rglob("*") if p.is_dir() else []) if not p.is_dir())
        if left:
            failures.append(f"purged, the timer left {left}")
        return failures

    # --- the packages' date -------------------------------------------------
    def check_source_date_epoch(self):
        """Without SOURCE_DATE_EPOCH the packages are dated from the last
        commit; a tree without history, and a checkout git refuses to read
        because another user owns it (root building a user's checkout), are
        each named as what they are."""
        script = Path(self.s["source_dir"]) / "packaging" / "source-date-epoch.cmake"
        work = fresh_dir(self.work / "source-date-epoch")
        # No configuration of the caller's (a global safe.directory lets git
        # read any checkout), nor the checkout the build tree is in, around
        # the tree without history.
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        env.update(GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1", GIT_CEILING_DIRECTORIES=str(work),
                   GIT_COMMITTER_DATE="@1700000000 +0000", GIT_AUTHOR_DATE="@1700000000 +0000")
        checkout, plain = work / "checkout", work / "plain"
        plain.mkdir()
        run(["git", "init", "--quiet", checkout], env=env)
        run(["git", "-C", checkout, "-c", "user.name=zu", "-c", "user.email=zu@localhost",
             "commit", "--quiet", "--allow-empty", "-m", "one"], env=env)
        cases = [("a checkout", checkout, 0, "SOURCE_DATE_EPOCH=1700000000"),
                 ("a tree without history", plain, 1, "has no git history")]
        if os.geteuid() == 0:
            foreign = work / "foreign"
            shutil.copytree(checkout, foreign, symlinks=True)
            for path in [foreign, *foreign.rglob("*")]:
                os.lchown(path, 65534, 65534)
            cases.append(("another user's checkout", foreign, 1, "git's safe.directory check"))
        else:
            print("note: another user's checkout is not tried: only root can make one")
        failures = []
        for what, tree, status, said in cases:
            proc = run([self.s["cmake"], f"-DZUSDK_SOURCE_DIR={tree}", "-P", script], env=env,
                       check=False)
            if proc.returncode != status or said not in " ".join((proc.stdout + proc.stderr).split()):
                failures.append(f"{what}: status {proc.returncode}, not {status}, or no "
                                f"{said!r} in:\n{proc.stdout}{proc.stderr}")
        shutil.rmtree(work, ignore_errors=True)
        return failures

    # --- reproducible build ------------------------------------------------
    def check_reproducible(self):
        """Two clones of the last commit, in two directories of different
        lengths, built and packaged with SOURCE_DATE_EPOCH unset, give the
        same bytes: every member dated from the commit, the changelog too,
        and neither directory named in any file."""
        if self.s["sanitized"]:
            print("skipped: a sanitizer build is not what ships")
            return None
        source = Path(self.s["source_dir"])
        head = run(["git", "-C", source, "rev-parse", "HEAD"], check=False)
        if head.returncode != 0 and "safe.directory" in head.stderr:
            print(f"skipped: git refuses to read {source}, which another user owns (git's "
                  f"safe.directory check), so there is no commit to build")
            return None
        if head.returncode != 0:
            print(f"skipped: {source} is not a git checkout, so there is no commit to build")
            return None
        commit = head.stdout.strip()
        if run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"]).stdout:
            print("note: the tree has uncommitted changes; this builds the last commit")
        epoch = int(run(["git", "-C", source, "log", "-1", "--format=%ct", commit]).stdout)
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}

        work = fresh_dir(self.work / "reproducible")
        builds = []
        for place in ("a", "somewhere-else/b"):
            clone = work / place / "zusdk-system"
            clone.parent.mkdir(parents=True, exist_ok=True)
            run(["git", "clone", "--quiet", "--no-checkout", source, clone])
            run(["git", "-C", clone, "checkout", "--quiet", "--detach", commit])
            build = clone / "build"
            run([self.s["cmake"], "-S", clone, "-B", build, "-G", self.s["generator"],
                 "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_INSTALL_PREFIX=/usr",
                 "-DBUILD_TESTING=OFF", f"-DCMAKE_C_COMPILER={self.s['cc']}",
                 f"-DCMAKE_CXX_COMPILER={self.s['cxx']}"], env=env)
            run([self.s["cmake"], "--build", build, "--parallel", "4"], env=env)
            debs = self.make_debs(build / "CPackConfig.cmake", work / place / "debs", env=env)
            builds.append((clone, debs))

        failures = []
        (first_tree, first), (second_tree, second) = builds
        trailer = changelog_trailer(run(["git", "-C", source, "show",
                                         f"{commit}:packaging/changelog.in"]).stdout)
        trees = [str(first_tree).encode(), str(second_tree).encode()]
        for name in first:
            one, other = first[name].read_bytes(), second[name].read_bytes()
            if one != other:
                failures.append(f"{name}: the two builds differ\n"
                                + deb_differences(first[name], second[name], work / name))
            members = tar_members(first[name])
            misdated = [m.name for m in members if m.mtime != epoch]
            if misdated:
                failures.append(f"{name}: {misdated} not dated from the commit ({epoch})")
            for member in members:
                if member.isfile():
                    data = member.data
                    failures += [f"{name}: {member.name} names {tree.decode()}"
                                 for tree in trees if tree in data]
                if member.name.endswith("/changelog.gz"):
                    text = gzip.decompress(member.data).decode()
                    if changelog_trailer(text)[1] != trailer[1]:
                        failures.append(f"{name}: the changelog is not dated {trailer[1]}, "
                                        f"as its source is:\n{text}")
        if not failures:
            shutil.rmtree(work, ignore_errors=True)
        return failures


def changelog_trailer(text):
    """(maintainer, date) of a changelog's latest entry."""
    m = re.search(r"^ -- (.+?)  (\w{3}, \d{1,2} \w{3} \d{4} [\d:]{8} [+-]\d{4})$", text, re.M)
    if not m:
        raise Failure(f"no trailer line in the changelog:\n{text}")
    return m.group(1), m.group(2)


class TarMember:
    def __init__(self, info, data):
        self.name, self.mtime, self.data = info.name, info.mtime, data
        self.isfile = info.isfile


def tar_members(deb):
    """The members of deb's data archive, with their contents."""
    tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True,
                               check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as tar:
        return [TarMember(info, tar.extractfile(info).read() if info.isfile() else b"")
                for info in tar.getmembers()]


def deb_differences(one, other, work):
    """Which control or data files of two packages differ, for the report."""
    lines = []
    trees = []
    for deb, side in ((one, "1"), (other, "2")):
        tree = fresh_dir(work / side)
        run(["dpkg-deb", "-R", deb, tree])
        trees.append(tree)
    names = sorted({str(p.relative_to(t)) for t in trees for p in t.rglob("*") if p.is_file()})
    for rel in names:
        a, b = (t / rel for t in trees)
        if not a.is_file() or not b.is_file():
            lines.append(f"  only in one: {rel}")
        elif a.read_bytes() != b.read_bytes():
            lines.append(f"  differs: {rel}")
    return "\n".join(lines) or "  (same files: the archive headers differ)"


def main():
    settings = json.loads(Path(sys.argv[1]).read_text())
    check = sys.argv[2]
    package = Package(settings)
    try:
        failures = getattr(package, f"check_{check}")()
    except Failure as failure:
        failures = [str(failure)]
    if failures is None:
        return SKIP
    for failure in failures:
        print(f"FAIL: {failure}\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
