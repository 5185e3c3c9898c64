#!/usr/bin/env python3
"""Writes a synthetic LC-MS run as a text export, deterministically (same arguments, same bytes).

Each scan is a scan line, a retention-time line and its peaks in ascending m/z:

    Scan<TAB><TAB>17
    Retention Time<TAB>0.9342
    401.2534<TAB>88.5

The run holds chromatographic features (isotope clusters that rise and fall over a few dozen
scans), a few contaminant ions present in every scan, and a noise floor with some zero
intensities.

    make_testdata.py                                  the bundled sample (150 scans)
    make_testdata.py --scans 3000 --peaks 2000 --mz-max 2000 -o big.txt
"""
import argparse
import math
import random
import sys


def features(rng, scans, mz_min, mz_max):
    """Peptide-like features: (monoisotopic m/z, charge, apex scan, width in scans, height)."""
    count = max(8, scans // 4)
    out = []
    for _ in range(count):
        charge = rng.choice((1, 2, 2, 3))
        mz = rng.uniform(mz_min + 20, mz_max - 20)
        apex = rng.uniform(1, scans)
        width = rng.uniform(3, 12) * max(1.0, scans / 150) ** 0.5
        height = 10 ** rng.uniform(3.5, 6.5)
        out.append((mz, charge, apex, width, height))
    return out


def write_run(out, scans, peaks, mz_min, mz_max, rt_start, rt_end, seed):
    rng = random.Random(seed)
    feats = features(rng, scans, mz_min, mz_max)
    contaminants = [rng.uniform(mz_min + 10, mz_max - 10) for _ in range(3)]
    rt_step = (rt_end - rt_start) / max(1, scans - 1)
    for scan in range(1, scans + 1):
        spectrum = {}
        for mz, charge, apex, width, height in feats:
            distance = (scan - apex) / width
            if abs(distance) > 3:
                continue
            top = height * math.exp(-0.5 * distance * distance)
            for isotope in range(4):
                intensity = top * (0.9 ** isotope if isotope < 2 else 0.5 / isotope)
                spectrum[round(mz + isotope * 1.00336 / charge + rng.gauss(0, 0.0008), 4)] = intensity
        for mz in contaminants:
            spectrum[round(mz + rng.gauss(0, 0.0005), 4)] = rng.uniform(2e4, 3e4)
        for _ in range(max(0, peaks - len(spectrum))):
            intensity = 0.0 if rng.random() < 0.08 else rng.expovariate(1 / 300.0)
            spectrum[round(rng.uniform(mz_min, mz_max), 4)] = intensity
        lines = ["Scan\t\t%d" % scan, "Retention Time\t%.4f" % (rt_start + (scan - 1) * rt_step)]
        lines += ["%.4f\t%.1f" % (mz, spectrum[mz]) for mz in sorted(spectrum)]
        out.write("\n".join(lines))
        out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scans", type=int, default=150)
    parser.add_argument("--peaks", type=int, default=300, help="peaks per scan, about")
    parser.add_argument("--mz-min", type=float, default=50.0)
    parser.add_argument("--mz-max", type=float, default=700.0)
    parser.add_argument("--rt-start", type=float, default=0.05, help="minutes")
    parser.add_argument("--rt-end", type=float, default=7.8, help="minutes")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("-o", "--output", default="-", help="file to write; - for standard output")
    args = parser.parse_args()
    out = sys.stdout if args.output == "-" else open(args.output, "w", newline="\n", buffering=1 << 20)
    with out:
        write_run(out, args.scans, args.peaks, args.mz_min, args.mz_max, args.rt_start, args.rt_end, args.seed)


if __name__ == "__main__":
    main()
