#!/usr/bin/env python3
"""The cohort workflow under Slurm: a one-node cluster started here (munged, slurmctld and
slurmd, on a socket, ports and folders of its own, so that it meets no other cluster of the
machine), the workflow run through it with snakemake --cluster "sbatch --parsable ...", and
its study compared with that of the same runs with --cores. A cluster that cannot start fails
the test, saying why; it is never skipped. Needs root: slurmd starts each job as its user.

    ORVANTO_CLI=build/cli/orvanto-cli python3 tests/python/test_slurm.py
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import h5py
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_cohort  # noqa: E402

CLI = os.path.abspath(os.environ.get("ORVANTO_CLI", "orvanto-cli"))
SNAKEMAKE = os.environ.get("SNAKEMAKE", "snakemake")
SNAKEFILE = os.path.join(make_cohort.SOURCE, "workflow", "Snakefile")
# The command the README gives, with this test's log folder.
SBATCH = "sbatch --parsable --cpus-per-task={threads} --output=logs/slurm-%j.out"
PROGRAMS = ("munged", "slurmctld", "slurmd", "sbatch", "sinfo", "scontrol")

SLURM_CONF = """ClusterName=orvantotest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={top}/munge/socket
CredType=cred/munge
StateSaveLocation={top}/state
SlurmdSpoolDir={top}/spool
SlurmctldPidFile={top}/slurmctld.pid
SlurmdPidFile={top}/slurmd.pid
SlurmctldLogFile={top}/slurmctld.log
SlurmdLogFile={top}/slurmd.log
# No cgroups and no accounting database: a node as a container or a VM has one.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName={host} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP OverSubscribe=YES
"""


def free_ports(count):
    """Ports no one listens on now, for this cluster alone."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


class Cluster:
    """A one-node Slurm cluster in a folder of its own; start() raises RuntimeError saying
    why it cannot start."""

    def __init__(self, top):
        self.top = top
        self.conf = os.path.join(top, "slurm.conf")
        self.environment = dict(os.environ, SLURM_CONF=self.conf)
        self.munge_socket = os.path.join(top, "munge", "socket")

    def run(self, *args, check=True):
        run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=self.environment, timeout=60)
        if check and run.returncode != 0:
            raise RuntimeError("%s: exit %d\n%s" % (" ".join(args), run.returncode, run.stdout))
        return run.stdout

    def logs(self):
        text = ""
        for name in ("munge/log", "slurmctld.log", "slurmd.log"):
            path = os.path.join(self.top, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "--- %s\n%s" % (name, "".join(f.readlines()[-30:]))
        return text

    def start(self):
        missing = [p for p in PROGRAMS if not shutil.which(p) and
                   not os.path.exists(os.path.join("/usr/sbin", p))]
        if missing:
            raise RuntimeError("not installed: %s (Debian: slurm-wlm, munge)"
                               % ", ".join(missing))
        if os.geteuid() != 0:
            raise RuntimeError("slurmd runs each job as its user and needs root; run as root")
        for folder in ("munge", "state", "spool"):
            os.makedirs(os.path.join(self.top, folder), mode=0o700)
        # munged checks that its key and folders are its user's alone: root's here.
        key = os.path.join(self.top, "munge", "key")
        with open(key, "wb") as f:
            f.write(os.urandom(128))
        os.chmod(key, 0o600)
        munge = os.path.join(self.top, "munge")
        self.run("munged", "--force", "--socket=" + self.munge_socket, "--key-file=" + key,
                 "--log-file=" + os.path.join(munge, "log"),
                 "--pid-file=" + os.path.join(munge, "pid"),
                 "--seed-file=" + os.path.join(munge, "seed"))
        ctld_port, slurmd_port = free_ports(2)
        with open(self.conf, "w") as f:
            f.write(SLURM_CONF.format(host=socket.gethostname().split(".")[0], top=self.top,
                                      ctld_port=ctld_port, slurmd_port=slurmd_port,
                                      cpus=os.cpu_count()))
        self.run("slurmctld", "-f", self.conf)
        self.run("slurmd", "-f", self.conf)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = self.run("sinfo", "-h", "-o", "%t", check=False).strip()
            if state in ("idle", "mix", "alloc"):
                return
            time.sleep(1)
        raise RuntimeError("the node did not come up (sinfo: %r)\n%s" % (state, self.logs()))

    def stop(self):
        self.run("scontrol", "shutdown", check=False)
        # The daemons' own pid files: only this cluster's processes are ended.
        for pid_file in ("slurmd.pid", "slurmctld.pid"):
            self.wait_gone(os.path.join(self.top, pid_file))
        if os.path.exists(self.munge_socket):
            self.run("munged", "--stop", "--socket=" + self.munge_socket, check=False)

    def wait_gone(self, pid_file):
        try:
            with open(pid_file) as f:
                pid = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return
        for _ in range(100):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)
        os.kill(pid, 15)


def studies_equal(test, first, second):
    with h5py.File(first, "r") as a, h5py.File(second, "r") as b:
        test.assertEqual(int(a.attrs["run_count"]), 3)
        test.assertEqual(int(a.attrs["run_count"]), int(b.attrs["run_count"]))
        test.assertEqual(list(a["runs/name"].asstr()[:]), list(b["runs/name"].asstr()[:]))
        for name in ("axes/mz", "axes/rows", "matrices"):
            test.assertTrue(np.array_equal(a[name][()], b[name][()]), name)


class WorkflowUnderSlurm(unittest.TestCase):
    def test_the_study_through_slurm_equals_the_one_on_local_cores(self):
        with tempfile.TemporaryDirectory(prefix="orvanto-slurm-") as top:
            cluster = Cluster(os.path.join(top, "cluster"))
            os.makedirs(cluster.top)
            try:
                cluster.start()
            except (RuntimeError, OSError, subprocess.SubprocessError) as error:
                cluster.stop()
                self.fail("the one-node Slurm cluster cannot start here: %s" % error)
            try:
                results = {}
                for mode in ("cores", "slurm"):
                    work = os.path.join(top, mode)
                    make_cohort.write_cohort(os.path.join(work, "runs"))
                    os.makedirs(os.path.join(work, "logs"))
                    how = (["--cores", "2"] if mode == "cores" else
                           ["--jobs", "3", "--latency-wait", "30", "--cluster", SBATCH])
                    run = subprocess.run(
                        [SNAKEMAKE, "-s", SNAKEFILE, "--directory", work, *how, "--config",
                         "cli=" + CLI, "mz=0:1:120", "rows=0:1:20"],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                        env=cluster.environment, timeout=600)
                    self.assertEqual(run.returncode, 0, run.stdout + cluster.logs())
                    results[mode] = os.path.join(work, "results", "study.h5")
                # Every step went through the scheduler: grid, three matrices, two stacks.
                logs = os.listdir(os.path.join(top, "slurm", "logs"))
                self.assertEqual(len(logs), 6, logs)
                self.assertEqual(len(os.listdir(os.path.join(top, "cores", "logs"))), 0)
                studies_equal(self, results["cores"], results["slurm"])
            finally:
                cluster.stop()


if __name__ == "__main__":
    unittest.main()
