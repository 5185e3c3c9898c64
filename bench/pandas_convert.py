#!/usr/bin/env python3
"""The conversion as a scientist would script it with pandas and numpy, for bench/run.sh.

    pandas_convert.py INPUT OUTPUT MZ_START MZ_END MZ_BINS ROW_START ROW_END ROW_BINS

Scan-number rows, averaged per row ("Integrate m/z"). It keeps Orvanto's rules (32-bit sums
in file order, the same bin rule, peaks before the first scan line skipped), so its matrix
can be compared byte for byte.
"""
import sys

import numpy as np
import pandas as pd


def axis(start, end, bins):
    start32, end32 = np.float32(start), np.float32(end)
    step = np.float32(0.0) if bins <= 1 else np.float32((float(end32) - float(start32)) / (bins - 1))
    values = (np.arange(bins, dtype=np.float64) * float(step) + float(start32)).astype(np.float32)
    return values, step


def bin_index(values, first, step, bins):
    with np.errstate(divide="ignore", invalid="ignore"):
        q = (values.astype(np.float64) - float(first)) / float(step) + 0.5
    index = np.where(np.isfinite(q) & (q >= 1.0), np.minimum(q, bins - 1), 0)
    return index.astype(np.int64)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    mz_start, mz_end, mz_bins = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
    row_start, row_end, row_bins = float(sys.argv[6]), float(sys.argv[7]), int(sys.argv[8])

    table = pd.read_csv(src, sep="\t", header=None, names=["a", "b", "c"], dtype=str,
                        engine="c", skip_blank_lines=True)
    is_scan = table["a"].str.startswith("Scan", na=False)
    scan = pd.to_numeric(table["c"].where(is_scan), errors="coerce").astype(np.float32)
    scan = scan.ffill()
    peaks = ~is_scan & ~table["a"].str.startswith("Retention", na=False)
    mz = pd.to_numeric(table["a"].where(peaks), errors="coerce").astype(np.float32)
    intensity = pd.to_numeric(table["b"].where(peaks), errors="coerce").astype(np.float32)
    usable = peaks & mz.notna() & (intensity > 0) & scan.notna()

    mz_axis, mz_step = axis(mz_start, mz_end, mz_bins)
    row_axis, row_step = axis(row_start, row_end, row_bins)
    rows = bin_index(scan[usable].to_numpy(), row_axis[0], row_step, row_bins)
    cols = bin_index(mz[usable].to_numpy(), mz_axis[0], mz_step, mz_bins)
    grid = np.zeros(row_bins * mz_bins, dtype=np.float32)
    np.add.at(grid, rows * mz_bins + cols, intensity[usable].to_numpy())  # in file order
    grid = grid.reshape(row_bins, mz_bins)

    scan_rows = bin_index(scan[is_scan].to_numpy(), row_axis[0], row_step, row_bins)
    lines = np.bincount(scan_rows, minlength=row_bins)
    divide = lines > 1
    grid[divide] = (grid[divide].astype(np.float64) / lines[divide, None]).astype(np.float32)

    with open(dst, "w") as out:
        out.write("ScanNum->" + "".join(",%f" % v for v in row_axis.astype(np.float64)))
        matrix = np.column_stack([mz_axis, grid.T]).astype(np.float64)
        for line in matrix:
            out.write("\n" + ",".join("%f" % v for v in line))
        out.write("\n")


if __name__ == "__main__":
    main()
