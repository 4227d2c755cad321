#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""sysfacts as the engines fleets gather facts with take it, each run for
real: node_exporter's textfile collector serving the file the collector's
service writes, Prometheus scraping that node_exporter, Ansible's setup
module and Facter running the facts the runtime package ships.

  own_devices.py ... -- sysfacts_engines_test.py --cmake CMAKE --build-dir DIR
                        --work DIR [--sanitized] [unittest args]

Root only, in the view tests/support/own_devices.py makes: /sys/block lists
the two loop devices it attached (ZU_OWN_DEVICES: a DOS partition table of
two partitions, and ext4), so that sysfacts records and probes no device of
another program. The ext4 one is mounted, in a private mount namespace of
this process and of everything it starts, at a path of bytes no text format
holds as they are. The build's runtime and collector components are
installed into WORK/prefix, so each engine runs the scripts and the unit as
installed, naming the sysfacts installed with them. The engines' state is
kept in WORK, their servers listen on 127.0.0.1 at ports the kernel chose
and are ended by their process ids. An engine that is not installed skips
its test, saying so.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

import sysfacts_formats as formats

ARGS = None
CLONE_NEWNS = 0x00020000
PR_SET_PDEATHSIG = 1
HOSTILE = b"engines \x1b[31m red\nline \"quoted\" back\\slash \xfe end"
TEXTFILE_DIR = "/var/lib/prometheus/node-exporter"


def run(*command, check=True, **kwargs):
    command = [c if isinstance(c, bytes) else os.fspath(c) for c in command]
    proc = subprocess.run(command, capture_output=True, timeout=300, **kwargs)
    if check and proc.returncode != 0:
        raise AssertionError(f"{' '.join(map(repr, command))} exited {proc.returncode}:\n"
                             f"{proc.stdout.decode(errors='replace')}{proc.stderr.decode(errors='replace')}")
    return proc


def listening_port(process, timeout=60):
    """The TCP port process listens on, from the kernel's table of its
    sockets: it was told to take any port, and this is the one it got."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise AssertionError(f"{process.args[0]} exited {process.returncode} before it listened")
        sockets = set()
        for fd in os.listdir(f"/proc/{process.pid}/fd"):
            try:
                target = os.readlink(f"/proc/{process.pid}/fd/{fd}")
            except OSError:
                continue
            if m := re.fullmatch(r"socket:\[(\d+)\]", target):
                sockets.add(m.group(1))
        for line in Path(f"/proc/{process.pid}/net/tcp").read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in sockets:  # LISTEN
                return int(fields[1].split(":")[1], 16)
        time.sleep(0.05)
    raise AssertionError(f"{process.args[0]} did not listen within {timeout} s")


def get(port, path, timeout=30):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=timeout) as response:
        return response.read()


class Server:
    """A daemon of the test's own, listening on 127.0.0.1, ended by its
    process id."""

    def __init__(self, command, log):
        self.log = open(log, "wb")
        # Ended with the test too, should it be killed before it ends them.
        libc = ctypes.CDLL(None, use_errno=True)
        self.process = subprocess.Popen([str(c) for c in command], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM))
        try:
            self.port = listening_port(self.process)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


def series(families):
    """{family: (help, type, {(labels, value)})} of read_prometheus()'s
    families, as a server that reads them holds them: the values as numbers
    (node_exporter writes 274877906944 as 2.74877906944e+11), the samples
    and labels in no order, and a family without samples left out, since it
    holds no series to serve."""
    return {name: (family["help"], family["type"],
                   {(tuple(sorted(labels.items())), float(value)) for labels, value in family["samples"]})
            for name, family in families.items() if family["samples"]}


def stored(labels):
    """A series' labels as Prometheus stores them: one of an empty value is
    the same as none there, and is not kept."""
    return {name: value for name, value in labels.items() if value != ""}


def needs(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise unittest.SkipTest(f"not installed: {' '.join(missing)}")


class Engines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: mounts a disk of its own")
        needs("mount", "umount")
        names = os.environ.get("ZU_OWN_DEVICES", "").split()
        # The partitioned disk, then the ext4 one, as own_devices.py attaches them.
        if len(names) != 2:
            raise unittest.SkipTest(f"not a partitioned disk and an ext4 one of its own: {names}")
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0 or run("mount", "--make-rprivate", "/", check=False).returncode:
            raise unittest.SkipTest(f"no private mount namespace here: {os.strerror(ctypes.get_errno())}")
        cls.cleanups = []
        try:
            cls.set_up(*names)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def set_up(cls, partitioned, ext4):
        work = Path(ARGS.work)
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        cls.work = work
        cls.prefix = work / "prefix"
        for component in ("runtime", "collector"):
            run(ARGS.cmake, "--install", ARGS.build_dir, "--component", component, "--prefix", cls.prefix,
                env={k: v for k, v in os.environ.items() if k != "DESTDIR"})
        # The kit's directory comes first in the programs' run-time path: an
        # installed kit would be loaded ahead of the one installed here.
        cls.env = dict(os.environ, LD_LIBRARY_PATH=str(cls.prefix / "lib/zusdk/zusdk-base"))

        cls.mount_path = os.fsencode(work) + b"/" + HOSTILE
        os.mkdir(cls.mount_path)
        # udevd, when it runs for another program, may hold the device open
        # for a moment.
        for _ in range(100):
            mounted = run("mount", "-t", "ext4", f"/dev/{ext4}", cls.mount_path, check=False)
            if mounted.returncode == 0 or b"busy" not in mounted.stderr:
                break
            time.sleep(0.01)
        if mounted.returncode != 0:
            raise AssertionError(f"cannot mount {ext4}: {mounted.stderr.decode(errors='replace')}")
        cls.cleanups.append(lambda: run("umount", "-l", cls.mount_path, check=False))
        cls.disks = sorted((partitioned, ext4), key=lambda n: int(n[len("loop"):]))
        cls.mounted_disk = ext4
        listed = [d["name"] for d in cls.sysfacts_json()["disks"]]
        if listed != cls.disks:
            raise AssertionError(f"sysfacts lists {listed}, not the test's own disks {cls.disks}")

        # The collector's service as installed, writing into a directory of
        # the test's own in place of node_exporter's.
        cls.service = cls.prefix / "lib/systemd/system/zusdk-system-collector.service"
        command = cls.unit_values("ExecStart")
        if len(command) != 1 or f"--output={TEXTFILE_DIR}/zusdk.prom" not in command[0]:
            raise AssertionError(f"the service does not write {TEXTFILE_DIR}/zusdk.prom: {command}")
        cls.textfile_dir = work / "textfile"
        cls.textfile_dir.mkdir()
        cls.service_command = [word.replace(f"={TEXTFILE_DIR}/", f"={cls.textfile_dir}/")
                               for word in command[0].split()]

    @classmethod
    def unit_values(cls, key):
        """The values of key in the collector's service as installed."""
        return [line.split("=", 1)[1] for line in cls.service.read_text().splitlines()
                if line.startswith(f"{key}=")]

    @classmethod
    def tearDownClass(cls):
        for cleanup in reversed(cls.cleanups):
            cleanup()

    @classmethod
    def sysfacts_json(cls):
        proc = run(cls.prefix / "bin/sysfacts", env=cls.env)
        return formats.read_json(proc.stdout)

    def same_moment(self, answer):
        """answer() and sysfacts' own JSON of the same moment: taken
        before and after it, and only once the two agree, as a udevd
        started or stopped meanwhile changes what the records say."""
        for _ in range(5):
            before = self.sysfacts_json()
            got = answer()
            if self.sysfacts_json() == before:
                return got, before
        self.fail("sysfacts' output kept changing while an engine ran")

    def write_textfile(self):
        """The collector service's file, as node_exporter finds it; its
        families, read strictly."""
        proc = run(*self.service_command, env=self.env)
        self.assertEqual((proc.stdout, proc.stderr), (b"", b""))
        written = self.textfile_dir / "zusdk.prom"
        self.assertEqual(sorted(p.name for p in self.textfile_dir.iterdir()), ["zusdk.prom"],
                         "the file alone, and nothing left behind")
        return formats.read_prometheus(written.read_bytes())

    def node_exporter(self):
        needs("prometheus-node-exporter")
        server = Server(["prometheus-node-exporter", "--web.listen-address=127.0.0.1:0",
                         "--collector.disable-defaults", "--collector.textfile",
                         f"--collector.textfile.directory={self.textfile_dir}",
                         "--web.disable-exporter-metrics"], self.work / "node_exporter.log")
        self.addCleanup(server.stop)
        return server

    def assert_hostile_path(self, labels_of_disk):
        """The mount path of the ext4 disk, from its zusdk_disk_mounted
        labels: the bytes it is mounted at."""
        self.assertEqual(formats.label_bytes(labels_of_disk["mount_path"]), self.mount_path)

    def test_node_exporter_serves_the_file(self):
        written = self.write_textfile()
        server = self.node_exporter()
        served = formats.read_prometheus(get(server.port, "/metrics"))
        self.assertEqual(served["node_textfile_scrape_error"]["samples"], [({}, "0")])
        ours = {name: family for name, family in served.items() if name.startswith("zusdk_")}
        self.assertEqual(series(ours), series(written), "the file's families, served as written")
        info = ours["zusdk_disk_info"]["samples"]
        self.assertEqual(sorted(labels["disk"] for labels, _ in info), sorted(self.disks), "one series a disk")
        mounted = {labels["disk"]: labels for labels, _ in ours["zusdk_disk_mounted"]["samples"]}
        self.assert_hostile_path(mounted[self.mounted_disk])

    def test_prometheus_answers_one_series_per_disk(self):
        needs("prometheus")
        written = self.write_textfile()
        exporter = self.node_exporter()
        config = self.work / "prometheus.yml"
        config.write_text("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: zusdk\n"
                          f"    static_configs:\n      - targets: ['127.0.0.1:{exporter.port}']\n")
        server = Server(["prometheus", f"--config.file={config}",
                         f"--storage.tsdb.path={self.work / 'prometheus'}",
                         "--web.listen-address=127.0.0.1:0"], self.work / "prometheus.log")
        self.addCleanup(server.stop)

        def query(expression):
            answer = json.loads(get(server.port, "/api/v1/query?" +
                                    urllib.parse.urlencode({"query": expression})))
            self.assertEqual(answer["status"], "success", answer)
            return [{k: v for k, v in series["metric"].items()
                     if k not in ("__name__", "instance", "job")} for series in answer["data"]["result"]]

        deadline = time.monotonic() + 120
        while not (answered := query("zusdk_disk_info")) and time.monotonic() < deadline:
            time.sleep(0.2)
        expected = [stored(labels) for labels, _ in written["zusdk_disk_info"]["samples"]]
        key = lambda labels: labels["disk"]
        self.assertEqual(sorted(answered, key=key), sorted(expected, key=key))
        mounted = {labels["disk"]: labels for labels in query("zusdk_disk_mounted")}
        self.assert_hostile_path(mounted[self.mounted_disk])

    def test_ansible_local_facts(self):
        needs("ansible")
        facts_d = self.prefix / "etc/ansible/facts.d"
        self.assertTrue(os.access(facts_d / "zusdk.fact", os.X_OK))
        home = self.work / "ansible"
        home.mkdir(exist_ok=True)
        (home / "ansible.cfg").write_text("")
        env = dict(self.env, HOME=str(home), ANSIBLE_CONFIG=str(home / "ansible.cfg"),
                   ANSIBLE_HOME=str(home), ANSIBLE_LOCAL_TEMP=str(home / "tmp"))
        tree = home / "tree"

        def setup_module():
            shutil.rmtree(tree, ignore_errors=True)
            run("ansible", "localhost", "-i", "localhost,", "-c", "local", "--tree", tree, "-m", "setup",
                "-a", f"gather_subset=!all,!min,local fact_path={facts_d}", env=env)
            return json.loads((tree / "localhost").read_text())["ansible_facts"]["ansible_local"]

        local, expected = self.same_moment(setup_module)
        self.assertEqual(local["zusdk"], expected)
        disks = {disk["name"]: disk for disk in local["zusdk"]["disks"]}
        self.assertEqual(formats.text_bytes(disks[self.mounted_disk]["mount_path"]), self.mount_path)
        self.assertEqual([len(disk["partitions"]) for disk in disks.values()].count(2), 1,
                         "the partitioned disk's two partitions")

    def test_facter_external_fact(self):
        needs("facter")
        facts_d = self.prefix / "etc/facter/facts.d"
        home = self.work / "facter"
        home.mkdir(exist_ok=True)
        env = dict(self.env, HOME=str(home))

        def facter():
            proc = run("facter", "--external-dir", facts_d, "--no-custom-facts", "--no-cache", "--json",
                       "zusdk", "disks", env=env)
            self.assertEqual(proc.stderr, b"")
            return json.loads(proc.stdout)

        facts, expected = self.same_moment(facter)
        self.assertEqual(facts["zusdk"], expected)
        # Facter's own disks fact (none for loop devices) stays its own.
        self.assertNotEqual(facts.get("disks"), expected["disks"])

    def test_service_makes_only_the_calls_its_filter_allows(self):
        """The collector service's command, traced as it runs, makes only
        system calls the service's SystemCallFilter lets through, and opens
        no socket (RestrictAddressFamilies=none): a call it filtered would
        fail with EPERM in the service alone, where no test of ours runs."""
        if ARGS.sanitized:
            self.skipTest("a sanitizer build makes its run-time's calls too, and is not what ships")
        needs("strace", "systemd-analyze")
        sets = {}
        current = None
        for line in run("systemd-analyze", "syscall-filter").stdout.decode().splitlines():
            if line.startswith("@"):
                current = sets.setdefault(line.strip(), set())
            elif line.strip() and not line.strip().startswith("#") and current is not None:
                current.add(line.strip())

        def expand(name, seen=()):
            return set().union(*(expand(n, seen + (name,)) if n.startswith("@") else {n}
                                 for n in sets[name] if n not in seen))
        # Each line allows its names, or with "~" denies them, in order.
        allowed = set()
        for line in self.unit_values("SystemCallFilter"):
            names = set().union(*(expand(n) if n.startswith("@") else {n} for n in line.lstrip("~").split()))
            allowed = allowed - names if line.startswith("~") else allowed | names
        trace = self.work / "service.strace"
        run("strace", "-f", "-qq", "-o", trace, *self.service_command, env=self.env)
        made = {m.group(1) for line in trace.read_text(errors="replace").splitlines()
                if (m := re.match(r"\d+\s+(\w+)\(", line))}
        self.assertEqual(sorted(made - allowed), [], "calls the service's filter refuses")
        self.assertNotIn("socket", made)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sanitized", action="store_true")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
