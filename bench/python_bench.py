#!/usr/bin/python3
"""Times the Python package against the command line and against what a Python user writes
without it, on runs made from a real one (BSA1.mzML repeated by bench/make_bsa_run.py):

- orvanto.convert (in memory) and orvanto.convert + Matrix.save (.npy) against
  `orvanto-cli process --format npy`, on the 1 GB run;
- orvanto.convert against pymzml + numpy.histogram2d (Debian's python3-pymzml) on the same
  grid, on a run of about 100 MB;
- how long Ctrl-C (_thread.interrupt_main from another thread) takes to stop a conversion.

Every command runs in its own process under /usr/bin/time (its peak memory), side by side,
round by round; the medians are printed as Markdown tables, with the processes' wall times
and the times inside Python (the conversion alone, without the interpreter's start).

    bench/python_bench.py [--build build] [--rounds 5] [--repeats 76] [--small-repeats 8]

The grid is the one of bench/bsa_bench.sh: --axis time --mz 300:2000:1701 --time 0:3000:1000,
peaks summed (the sum is what numpy.histogram2d makes with weights).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MZ, TIME = (300.0, 2000.0, 1701), (0.0, 3000.0, 1000)

CONVERT = """
import sys, time
sys.path.insert(0, {python!r})
import orvanto
start = time.perf_counter()
m = orvanto.convert({run!r}, mz="300:2000:1701", axis="time", rows="0:3000:1000", agg="sum")
converted = time.perf_counter()
if {save!r}:
    m.save({out!r}, force=True)
print(converted - start, time.perf_counter() - start)
"""

# What a Python user writes without Orvanto: pymzml reads the MS1 spectra, numpy bins them on
# the same bin centres (edges halfway between), the ends clamped as Orvanto clamps them.
PYMZML = """
import time
start = time.perf_counter()
import numpy as np, pymzml
mz_start, mz_end, mz_bins = {mz!r}
t_start, t_end, t_bins = {time!r}
mz_step, t_step = (mz_end - mz_start) / (mz_bins - 1), (t_end - t_start) / (t_bins - 1)
mz_edges = mz_start + (np.arange(mz_bins + 1) - 0.5) * mz_step
t_edges = t_start + (np.arange(t_bins + 1) - 0.5) * t_step
cells = np.zeros((mz_bins, t_bins))
for spectrum in pymzml.run.Reader({run!r}):
    if spectrum.ms_level != 1:
        continue
    mz, intensity = spectrum.mz, spectrum.i
    if len(mz) == 0:
        continue
    rt = np.full(len(mz), spectrum.scan_time_in_minutes())
    keep = intensity > 0
    h, _, _ = np.histogram2d(np.clip(mz[keep], mz_edges[0], mz_edges[-1]),
                             np.clip(rt[keep], t_edges[0], t_edges[-1]),
                             bins=(mz_edges, t_edges), weights=intensity[keep])
    cells += h
np.save({out!r}, cells.astype(np.float32))
print(time.perf_counter() - start, time.perf_counter() - start)
"""

CANCEL = """
import sys, threading, time, _thread
sys.path.insert(0, {python!r})
import orvanto
asked = []
def progress(status, done, total):
    if not asked:
        asked.append(None)
        threading.Timer(0.3, lambda: (asked.append(time.perf_counter()),
                                      _thread.interrupt_main())).start()
try:
    orvanto.convert({run!r}, mz="300:2000:1701", axis="time", rows="0:3000:1000", agg="sum",
                    progress=progress)
    print("finished before the interrupt")
except KeyboardInterrupt:
    print(time.perf_counter() - asked[1])
"""


def measured(command):
    """Wall seconds, peak resident MiB and the command's output."""
    with tempfile.NamedTemporaryFile("r") as usage:
        start = time.perf_counter()
        run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", usage.name, *command],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        if run.returncode != 0:
            sys.exit("python_bench: %s failed:\n%s" % (" ".join(command), run.stderr))
        kib = int(usage.read().split()[-1])
    return wall, kib / 1024, run.stdout


def make_run(source, path, repeats):
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "make_bsa_run.py"), source, path,
                        "--repeats", str(repeats)], check=True, stdout=subprocess.DEVNULL)
    return path


def table(title, rows, size):
    print("\n%s (%.0f MB), medians:\n" % (title, size / 1e6))
    print("| what | rounds | wall s | in Python s | MB/s | peak MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, walls, inner, peaks in rows:
        wall = statistics.median(walls)
        inside = "%.3f" % statistics.median(inner) if inner else ""
        print("| %s | %d | %.3f | %s | %.0f | %.1f |" % (
            name, len(walls), wall, inside, size / 1e6 / wall, statistics.median(peaks)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cli", help="the orvanto-cli to compare (default: the build's)")
    parser.add_argument("--source", default=os.path.join(ROOT, "..", "shared", "data",
                                                         "BSA1.mzML"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=76, help="of BSA1: 76 make 1 GB")
    parser.add_argument("--small-repeats", type=int, default=8, help="8 make 108 MB")
    parser.add_argument("--no-pymzml", action="store_true")
    parser.add_argument("--cancel-only", action="store_true", help="only Ctrl-C's latency")
    parser.add_argument("--pymzml-rounds", type=int, default=3,
                        help="pymzml takes minutes: only in the first N rounds")
    args = parser.parse_args()
    if not os.path.exists(args.source):
        print("python_bench: no %s: nothing to measure" % args.source)
        return
    python = os.path.join(args.build, "python")
    cli = args.cli or os.path.join(args.build, "cli", "orvanto-cli")
    os.makedirs(os.path.join(HERE, "data"), exist_ok=True)
    out = os.path.join(HERE, "out")
    os.makedirs(out, exist_ok=True)
    big = make_run(args.source, os.path.join(HERE, "data", "bsa-%dx.mzML" % args.repeats),
                   args.repeats)
    small = make_run(args.source, os.path.join(HERE, "data", "bsa-%dx.mzML" % args.small_repeats),
                     args.small_repeats)
    py = "/usr/bin/python3"

    def convert(run, save, name):
        return [py, "-c", CONVERT.format(python=python, run=run, save=save,
                                         out=os.path.join(out, name))]

    def process(run, name):
        return [cli, "process", "-q", "--force", "--format", "npy", "--axis", "time", "--mz",
                "300:2000:1701", "--time", "0:3000:1000", "--agg", "sum", "-o",
                os.path.join(out, name), run]

    commands = {
        "big": [("orvanto-cli process (.npy written)", process(big, "cli-big.npy")),
                ("orvanto.convert (in memory)", convert(big, False, "")),
                ("orvanto.convert + save (.npy)", convert(big, True, "python-big.npy")),
                ("python3 -c 'import orvanto' (the interpreter's floor)",
                 [py, "-c", "import sys; sys.path.insert(0, %r); import orvanto; print(0, 0)"
                  % python])],
        "small": [("orvanto-cli process (.npy written)", process(small, "cli-small.npy")),
                  ("orvanto.convert (in memory)", convert(small, False, ""))],
    }
    if not args.no_pymzml:
        commands["small"].append(("pymzml + numpy.histogram2d (.npy written)",
                                  [py, "-c", PYMZML.format(mz=MZ, time=TIME, run=small,
                                                           out=os.path.join(out, "pymzml.npy"))]))
    if args.cancel_only:
        commands = {}
    results = {key: [[name, [], [], []] for name, _ in rows] for key, rows in commands.items()}
    for round_number in range(args.rounds):
        for key, rows in commands.items():
            for (name, command), result in zip(rows, results[key]):
                if name.startswith("pymzml") and round_number >= args.pymzml_rounds:
                    continue
                wall, mib, output = measured(command)
                result[1].append(wall)
                result[3].append(mib)
                if not name.startswith("orvanto-cli"):
                    result[2].append(float(output.strip().splitlines()[-1].split()[0]))

    if not args.cancel_only:
        report(args, results, big, small, out)
    latencies = []
    for _ in range(args.rounds):
        _, _, output = measured([py, "-c", CANCEL.format(python=python, run=big)])
        last = output.strip().splitlines()[-1]
        if not last[0].isdigit():
            print("python_bench: %s" % last)
        latencies.append(float(last) if last[0].isdigit() else float("nan"))
    print("\nCtrl-C to KeyboardInterrupt during convert on the %dx run: median %.3f s, "
          "largest %.3f s (%d rounds)" % (args.repeats, statistics.median(latencies),
                                          max(latencies), len(latencies)))


def report(args, results, big, small, out):
    same = open(os.path.join(out, "cli-big.npy"), "rb").read() == open(
        os.path.join(out, "python-big.npy"), "rb").read()
    table("The %dx run" % args.repeats, results["big"], os.path.getsize(big))
    print("\nThe .npy of convert + save and of orvanto-cli are %s." %
          ("byte-identical" if same else "DIFFERENT"))
    table("The %dx run" % args.small_repeats, results["small"], os.path.getsize(small))
    if not args.no_pymzml:
        import numpy as np

        ours = np.load(os.path.join(out, "cli-small.npy"))
        theirs = np.load(os.path.join(out, "pymzml.npy"))
        print("\npymzml's matrix against orvanto's: largest relative difference of the sums %.2g"
              % (abs(theirs.sum() - ours.sum()) / ours.sum()))


if __name__ == "__main__":
    main()
