#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the installed package, as its users meet it.

    packaging_checks.py SETTINGS.json CHECK

SETTINGS is written by CMake (paths, compilers, flags); CHECK is one of
stage, layout, symbols, pkgconfig, cmake, deb. Each check prints what went
wrong and exits 1; a check that does not apply to this build exits 77.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

SKIP = 77

# lintian warnings this package keeps on purpose, each with its reason.
# (The RUNPATH error is overridden inside the package itself, with its
# reason, in packaging/lintian-overrides.)
KEPT_LINTIAN_WARNINGS = {}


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


def env_without_library_path(**extra):
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env.update(extra)
    return env


def dynamic_section(binary):
    """(tag, value) pairs of readelf -d, e.g. ("RUNPATH", "/usr/lib/...")."""
    out = run(["readelf", "-d", binary]).stdout
    return re.findall(r"\((\w+)\)\s+[^\[]*\[([^\]]*)\]", out)


def dynamic_values(binary, tag):
    return [value for t, value in dynamic_section(binary) if t == tag]


def same_output_as(command, reference, tries=3):
    """Output of command, and of reference run just before and after it.

    The disk list can change while tests run (loop devices come and go), so
    a comparison counts only when the reference said the same both times.
    """
    for _ in range(tries):
        before = reference()
        got = command()
        if reference() == before:
            return got, before
    raise Failure("the reference output kept changing; nothing compared")


def expect_equal(what, got, expected, failures):
    if got != expected:
        failures.append(f"{what}:\n--- got\n{got}\n--- expected\n{expected}")


class Package:
    def __init__(self, settings):
        self.s = settings
        self.stage = Path(settings["stage"])
        self.root = self.stage / settings["prefix"].lstrip("/")
        self.work = Path(settings["work"])
        self.libdir = self.root / settings["base_libdir"]
        self.pkgconfig_dir = self.root / settings["libdir"] / "pkgconfig"

    def program(self, name):
        return self.s["programs"][name]

    def reference(self, name):
        return lambda: run([self.program(name)]).stdout

    def library(self, stem):
        return self.libdir / f"lib{stem}.so.1"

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
        version = self.s["version"]
        doc = f"share/doc/{self.s['package']}"
        expected = [
            "bin/hostprobe", "bin/drivescan", "bin/drivereport",
            "include/libzudiskinfo.h", "include/libzusysinfo.h",
            "share/man/man1/hostprobe.1", "share/man/man1/drivescan.1",
            "share/man/man1/drivereport.1", "share/man/man3/libzudiskinfo.3",
            "share/man/man3/libzusysinfo.3",
            f"{self.s['libdir']}/pkgconfig/libzudiskinfo.pc",
            f"{self.s['libdir']}/pkgconfig/libzusysinfo.pc",
            f"{self.s['libdir']}/cmake/zusdk-system/zusdk-system-config.cmake",
            f"{self.s['libdir']}/cmake/zusdk-system/zusdk-system-config-version.cmake",
            f"{doc}/copyright",
        ]
        for stem in ("zudiskinfo", "zusysinfo"):
            real = self.libdir / f"lib{stem}.so.{version}"
            expected.append(str(real.relative_to(self.root)))
            for link in (f"lib{stem}.so.1", f"lib{stem}.so"):
                path = self.libdir / link
                if not path.is_symlink() or path.resolve() != real.resolve():
                    failures.append(f"{path} is not a link to {real.name}")
            expect_equal(f"SONAME of {real.name}", dynamic_values(real, "SONAME"),
                         [f"lib{stem}.so.1"], failures)
        failures += [f"missing {rel}" for rel in expected
                     if not (self.root / rel).is_file()]

        base = self.s["base_runpath"]
        build_runpath = f"{base}:{self.s['build_lib_dir']}"
        for name, library in (("hostprobe", "libzusysinfo.so.1"),
                              ("drivescan", "libzudiskinfo.so.1"),
                              ("drivereport", "libzudiskinfo.so.1")):
            staged = self.root / "bin" / name
            expect_equal(f"RUNPATH of the installed {name}",
                         dynamic_values(staged, "RUNPATH"), [base], failures)
            expect_equal(f"RUNPATH of the build tree's {name}",
                         dynamic_values(self.program(name), "RUNPATH"),
                         [build_runpath], failures)
            if dynamic_values(staged, "RPATH"):
                failures.append(f"{name} carries DT_RPATH, which beats LD_LIBRARY_PATH")
            if library not in dynamic_values(staged, "NEEDED"):
                failures.append(f"{name} does not need {library}")

        # No path into the build or source tree survives installation.
        tree_paths = (self.s["build_dir"], self.s["source_dir"])
        for path in sorted(self.root.rglob("*")):
            if path.is_symlink() or not path.is_file():
                continue
            if path.suffix in (".pc", ".cmake"):
                text = path.read_text()
            elif path.parent.name == "bin" or ".so." in path.name:
                text = "\n".join(v for _, v in dynamic_section(path))
            else:
                continue
            for tree in tree_paths:
                if tree in text:
                    failures.append(f"{path} names {tree}")
        return failures

    # --- symbols -----------------------------------------------------------
    def check_symbols(self):
        failures = []
        source = Path(self.s["tests_source_dir"])
        headers = {
            "zudiskinfo": (r"\b(zuv_\w+)\s*\(", lambda s: s.split("@")[0]),
            "zusysinfo": (r"\b(get\w+)\s*\(",
                          lambda s: re.sub(r"^ZUV_SYSTEM::(\w+).*", r"\1", s)),
        }
        for stem, (declaration, function_of) in headers.items():
            expected = set((source / f"lib{stem}.symbols").read_text().split())
            out = run(["nm", "-D", "--defined-only", "-C", self.library(stem)]).stdout
            exported = {line.split(None, 2)[2] for line in out.splitlines() if line.strip()}
            expect_equal(f"exported symbols of lib{stem}.so.1",
                         "\n".join(sorted(exported)), "\n".join(sorted(expected)),
                         failures)
            # The list above is the header's whole interface, nothing more.
            header = (self.root / "include" / f"lib{stem}.h").read_text()
            header = re.sub(r"/\*.*?\*/|//[^\n]*", "", header, flags=re.S)
            declared = set(re.findall(declaration, header))
            listed = {function_of(s) for s in expected if "@@" in s}
            expect_equal(f"functions of lib{stem}.h against lib{stem}.symbols",
                         sorted(declared), sorted(listed), failures)

        # The programs record the version node they were linked against...
        for name, library, node in (("hostprobe", "libzusysinfo.so.1", "ZUSYSINFO_1.0"),
                                    ("drivescan", "libzudiskinfo.so.1", "ZUDISKINFO_1.0"),
                                    ("drivereport", "libzudiskinfo.so.1", "ZUDISKINFO_1.0")):
            out = run(["readelf", "-V", self.root / "bin" / name]).stdout
            needs = out[out.find(".gnu.version_r"):]
            nodes, needed_from = {}, None
            for line in needs.splitlines():
                if m := re.search(r"File: (\S+)", line):
                    needed_from = nodes.setdefault(m.group(1), [])
                elif (m := re.search(r"Name: (\S+)", line)) and needed_from is not None:
                    needed_from.append(m.group(1))
            if node not in nodes.get(library, []):
                failures.append(f"{name} needs no {node} of {library}: {nodes}")

        # ...so on a library that lacks it the loader refuses to start them,
        # naming the version, rather than failing later at a missing symbol.
        older = fresh_dir(self.work / "older")
        run([self.s["cc"], "-shared", "-fPIC", "-o", older / "libzudiskinfo.so.1",
             "-Wl,-soname,libzudiskinfo.so.1",
             f"-Wl,--version-script={source / 'older' / 'older.map'}",
             source / "older" / "older.c"])
        proc = run([self.root / "bin" / "drivescan"], check=False,
                   env=dict(os.environ, LD_LIBRARY_PATH=str(older)))
        if proc.returncode == 0 or "version `ZUDISKINFO_1.0' not found" not in proc.stderr:
            failures.append(f"drivescan on an older library: status {proc.returncode}, "
                            f"stderr {proc.stderr!r}")
        return failures

    # --- pkg-config --------------------------------------------------------
    def pkg_config(self, module):
        # The files name the real prefix; the staged copy is reached by
        # overriding it, so -I, -L and the rpath all point into the stage.
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.pkgconfig_dir))
        out = run(["pkg-config", f"--define-variable=prefix={self.root}",
                   "--cflags", "--libs", module], env=env).stdout
        return out.split()

    def check_pkgconfig(self):
        failures = []
        source = Path(self.s["tests_source_dir"])
        work = fresh_dir(self.work / "pkgconfig")
        checks = (
            ("disk_consumer", self.s["cc"], ["-std=c99"], "libzudiskinfo",
             self.reference("drivescan")),
            ("sysinfo_consumer", self.s["cxx"], ["-std=c++17"], "libzusysinfo",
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
        return failures

    # --- CMake package -----------------------------------------------------
    def check_cmake(self):
        failures = []
        build = fresh_dir(self.work / "cmake-consumer")
        flags = " ".join(self.s["sanitize_flags"])
        run([self.s["cmake"], "-S", Path(self.s["tests_source_dir"]) / "consumer",
             "-B", build, "-G", self.s["generator"],
             f"-DCMAKE_PREFIX_PATH={self.root}",
             "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
             f"-DCMAKE_C_COMPILER={self.s['cc']}", f"-DCMAKE_CXX_COMPILER={self.s['cxx']}",
             f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}",
             f"-DCMAKE_EXE_LINKER_FLAGS={flags}"])
        cache = (build / "CMakeCache.txt").read_text()
        found = re.search(r"^zusdk-system_DIR:PATH=(.*)$", cache, re.M).group(1)
        if not Path(found).resolve().is_relative_to(self.stage.resolve()):
            failures.append(f"find_package found zusdk-system in {found}, not in the stage")
        run([self.s["cmake"], "--build", build])
        reference = self.reference("drivescan")
        got, expected = same_output_as(
            lambda: run([build / "kit_consumer"], env=env_without_library_path()).stdout,
            lambda: f"{os.uname().machine}\n{reference()}")
        expect_equal("output of the find_package consumer", got, expected, failures)
        return failures

    # --- set-up command ----------------------------------------------------
    def check_setup_run(self):
        """`tools/setup.sh run` needs only the build packages it installs.

        A fresh machine then has no GoogleTest or Python for the tests, so
        the run mode must leave the tests out of its build. It runs on a copy
        of the source tree whose tests refuse to be configured.
        """
        failures = []
        source = Path(self.s["source_dir"])
        copy = fresh_dir(self.work / "setup-run") / "src"
        shutil.copytree(source, copy, symlinks=True,
                        ignore=lambda d, names: [n for n in names if Path(d) == source
                                                 and n in (".git", "build")])
        (copy / "tests" / "CMakeLists.txt").write_text(
            'message(FATAL_ERROR "the run mode configured the tests")\n')
        proc = run(["bash", copy / "tools" / "setup.sh", "run"], check=False,
                   env=env_without_library_path())
        if proc.returncode != 0:
            return [f"tools/setup.sh run exited {proc.returncode}\n{proc.stdout}{proc.stderr}"]
        expected = "$ hostprobe\n" + self.reference("hostprobe")()
        if expected not in proc.stdout:
            failures.append(f"tools/setup.sh run did not print\n{expected}\nin\n{proc.stdout}")
        for program in ("drivescan", "drivereport"):
            if f"$ {program}\n" not in proc.stdout:
                failures.append(f"tools/setup.sh run did not run {program}:\n{proc.stdout}")
        shutil.rmtree(copy.parent, ignore_errors=True)
        return failures

    # --- Debian package ----------------------------------------------------
    def check_deb(self):
        if self.s["sanitized"]:
            print("skipped: a sanitizer build is not what ships; the release "
                  "preset builds and checks the Debian package")
            return None
        failures = []
        out = fresh_dir(self.work / "deb")
        run([self.s["cpack"], "-G", "DEB", "--config", self.s["cpack_config"], "-B", out])
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        name = f"{self.s['package']}_{self.s['version']}_{arch}.deb"
        debs = sorted(p.name for p in out.glob("*.deb"))
        if debs != [name]:
            raise Failure(f"cpack made {debs}, not [{name}]")
        deb = out / name

        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
        packages = set(re.findall(r"(?:^|[,|])\s*([a-z0-9][a-z0-9.+-]*)", depends))
        for needed in ("libc6", "libudev1", "libblkid1", "libstdc++6"):
            if needed not in packages:
                failures.append(f"Depends lacks {needed}: {depends.strip()}")

        root = fresh_dir(out / "root")
        run(["dpkg-deb", "-x", deb, root])
        usr = root / "usr"
        doc = usr / "share/doc" / self.s["package"]
        for path in (doc / "copyright", doc / "changelog.gz"):
            if not path.is_file():
                failures.append(f"the package has no {path.relative_to(root)}")
        # Each page beside what it documents in the source tree.
        pages = {"man1/hostprobe.1": "src/systeminfo", "man1/drivescan.1": "src/disk",
                 "man1/drivereport.1": "src/disk", "man3/libzudiskinfo.3": "lib/libzudiskinfo",
                 "man3/libzusysinfo.3": "lib/libzusysinfo"}
        for page, source_dir in pages.items():
            packed = usr / "share/man" / f"{page}.gz"
            if not packed.is_file():
                failures.append(f"the package has no {packed.relative_to(root)}")
                continue
            header = packed.read_bytes()[:10]
            # gzip -9n: no file name (flag 0x08), no time stamp, best compression.
            if header[3] & 0x08 or header[4:8] != b"\0\0\0\0" or header[8] != 2:
                failures.append(f"{page}.gz is not compressed with gzip -9n")
            source_page = Path(self.s["source_dir"]) / source_dir / Path(page).name
            if gzip.decompress(packed.read_bytes()) != source_page.read_bytes():
                failures.append(f"{page}.gz differs from {source_page}")

        # The programs' run-time path is the absolute kit directory; point
        # the loader into the unpacked root instead, and make sure it was used.
        libdir = usr / self.s["base_libdir"]
        env = dict(os.environ, LD_LIBRARY_PATH=str(libdir))
        for program, library in (("hostprobe", "libzusysinfo.so.1"),
                                 ("drivescan", "libzudiskinfo.so.1"),
                                 ("drivereport", "libzudiskinfo.so.1")):
            binary = usr / "bin" / program
            trace = run([binary], env=dict(env, LD_TRACE_LOADED_OBJECTS="1")).stdout
            if f"{library} => {libdir}/{library}" not in trace:
                failures.append(f"{program} does not load {library} from the package:\n{trace}")
            got, expected = same_output_as(lambda: run([binary], env=env).stdout,
                                           self.reference(program))
            expect_equal(f"output of the packaged {program}", got, expected, failures)

        lintian = run(["lintian", "--fail-on", "none", deb]).stdout
        for line in lintian.splitlines():
            tag = re.match(r"([EW]): \S+: (\S+)", line)
            if tag and (tag.group(1) == "E" or tag.group(2) not in KEPT_LINTIAN_WARNINGS):
                failures.append(f"lintian: {line}")
        return failures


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
