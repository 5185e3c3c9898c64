#!/usr/bin/env python3
"""The matrices of a cohort as data scientists load them: NumPy, SciPy and pandas read every
format of three different runs converted on one grid, to the same values on the same axes.

    ORVANTO_CLI=build/cli/orvanto-cli python3 -m unittest tests/python/test_formats.py
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import numpy as np
import pandas as pd
import scipy.sparse as sp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_cohort  # noqa: E402

CLI = os.environ.get("ORVANTO_CLI", "orvanto-cli")


def cli(*args):
    run = subprocess.run([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise AssertionError("orvanto-cli %s: exit %d\n%s" % (" ".join(args), run.returncode,
                                                             run.stderr))
    return run


class Cohort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.dir = cls.temp.name
        cls.runs = [os.path.join(cls.dir, "runs", name)
                    for name in make_cohort.write_cohort(os.path.join(cls.dir, "runs"))]
        cls.stems = [os.path.splitext(os.path.basename(run))[0] for run in cls.runs]

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def convert(self, axis, bins):
        """The grid over the runs and every format's matrices on it, each format in a folder."""
        top = os.path.join(self.dir, "%s-%d" % (axis, bins))
        os.makedirs(top)
        grid = os.path.join(top, "grid.json")
        cli("grid", "-q", "--axis", axis, "--mz", "0:1:300", "--" + axis, "0:1:%d" % bins,
            "-o", grid, *self.runs)
        for fmt in ("csv", "npy", "npz"):
            os.makedirs(os.path.join(top, fmt))
            cli("process", "-q", "--grid", grid, "--format", fmt, "-o", os.path.join(top, fmt),
                *self.runs)
        return top, grid

    def test_every_format_loads_to_the_same_values_on_the_same_axes(self):
        for axis, bins in (("scan", 37), ("time", 23)):
            with self.subTest(axis=axis):
                top, grid = self.convert(axis, bins)
                with open(grid) as f:
                    grid_file = json.load(f)
                self.assertEqual(grid_file["rows"]["axis"], axis)
                axes_bytes, csv_axes = set(), set()
                for stem in self.stems:
                    dense = np.load(os.path.join(top, "npy", stem + ".npy"), mmap_mode="r")
                    sparse = sp.load_npz(os.path.join(top, "npz", stem + ".npz"))
                    frame = pd.read_csv(os.path.join(top, "csv", stem + ".csv"), index_col=0,
                                        float_precision="round_trip")
                    with open(os.path.join(top, "npy", stem + ".json")) as f:
                        record = json.load(f)
                    with np.load(os.path.join(top, "npz", stem + ".npz")) as arrays:
                        mz, rows = arrays["mz"], arrays[axis]

                    self.assertEqual(dense.dtype, np.dtype("<f4"))
                    self.assertEqual(dense.shape, (300, bins))
                    self.assertEqual(sparse.shape, dense.shape)
                    self.assertEqual(sparse.format, "csr")
                    self.assertEqual(frame.shape, dense.shape)
                    self.assertTrue(np.array_equal(sparse.toarray(), dense))
                    self.assertGreater(sparse.nnz, 0)
                    np.testing.assert_allclose(frame.to_numpy(), dense, rtol=1e-9, atol=5e-7)

                    # The axes: the record's and the .npz's exact floats, the CSV's six
                    # decimals of them, and the grid's ends.
                    self.assertTrue(np.array_equal(np.array(record["axes"]["mz"], "<f4"), mz))
                    self.assertTrue(np.array_equal(np.array(record["axes"]["rows"], "<f4"), rows))
                    np.testing.assert_allclose(frame.index.to_numpy(), mz, rtol=1e-9, atol=5e-7)
                    np.testing.assert_allclose(frame.columns.astype(float), rows, rtol=1e-9,
                                               atol=5e-7)
                    self.assertEqual(mz[0], np.float32(grid_file["mz"]["start"]))
                    self.assertEqual(rows[0], np.float32(grid_file["rows"]["start"]))
                    self.assertEqual(record["grid"], grid)
                    axes_bytes.add(mz.tobytes() + rows.tobytes())
                    with open(os.path.join(top, "csv", stem + ".csv")) as f:
                        lines = f.read().splitlines()
                    csv_axes.add((lines[0], tuple(line.split(",", 1)[0] for line in lines[1:])))
                self.assertEqual(len(axes_bytes), 1, "the runs' axes differ")
                self.assertEqual(len(csv_axes), 1, "the CSV axes differ")

    def test_npz_holds_what_scipy_writes_and_the_axes_beside(self):
        top = os.path.join(self.dir, "members")
        os.makedirs(top)
        ours = os.path.join(top, "beta.npz")
        cli("process", "-q", "--auto", "--mz", "0:1:50", "--scan", "0:1:9", "-o", ours,
            self.runs[1])
        theirs = io.BytesIO()
        sp.save_npz(theirs, sp.load_npz(ours), compressed=True)
        with zipfile.ZipFile(theirs) as a, zipfile.ZipFile(ours) as b:
            self.assertEqual(set(b.namelist()), set(a.namelist()) | {"mz.npy", "scan.npy"})
            for name in a.namelist():
                self.assertEqual(np.load(a.open(name)).tolist(), np.load(b.open(name)).tolist(),
                                 name)

    def test_stack_puts_the_runs_first_in_order(self):
        top, _ = self.convert("scan", 11)
        matrices = [os.path.join(top, "npy", stem + ".npy") for stem in reversed(self.stems)]
        study = os.path.join(top, "study.npy")
        cli("stack", "-o", study, *matrices)
        stacked = np.load(study, mmap_mode="r")
        self.assertEqual(stacked.shape, (3, 300, 11))
        for i, matrix in enumerate(matrices):
            self.assertTrue(np.array_equal(stacked[i], np.load(matrix)))
        with open(os.path.join(top, "study.json")) as f:
            record = json.load(f)
        self.assertEqual([run["matrix"] for run in record["runs"]], matrices)
        self.assertEqual(len(record["axes"]["mz"]), 300)

    def test_study_files_read_by_h5py_equal_every_run_s_matrix(self):
        """Every way to a study file (stack of .npy, of .npz scipy wrote compressed, sparse,
        each filter; process --study) gives each run's own matrix, its name and record."""
        import h5py

        top, grid = self.convert("time", 17)
        npy = [os.path.join(top, "npy", stem + ".npy") for stem in self.stems]
        npz = [os.path.join(top, "npz", stem + ".npz") for stem in self.stems]
        # scipy's own compressed members, read as ours are.
        for path in npz[:1]:
            sp.save_npz(path, sp.load_npz(path), compressed=True)
        made = {
            "dense.h5": ["stack", "--compression", "none"] + npy,
            "gzip.h5": ["stack", "--compression", "gzip"] + npz,
            "sparse.h5": ["stack", "--sparse"] + npz,
            "sparse-from-npy.h5": ["stack", "--sparse"] + npy,
        }
        for name, args in made.items():
            cli(args[0], "-o", os.path.join(top, name), *args[1:])
        cli("process", "-q", "--grid", grid, "--study", os.path.join(top, "process.h5"),
            *self.runs)
        expected = [np.load(path) for path in npy]
        for name in list(made) + ["process.h5"]:
            with self.subTest(study=name):
                path = os.path.join(top, name)
                with h5py.File(path, "r") as f:
                    self.assertEqual(int(f.attrs["run_count"]), 3)
                    self.assertEqual(list(f["runs/name"].asstr()[:]), self.stems)
                    self.assertTrue(np.array_equal(f["axes/mz"][()],
                                                   np.load(npz[1])["mz"]))
                    if f.attrs["layout"] == "dense":
                        for i, matrix in enumerate(expected):
                            self.assertTrue(np.array_equal(f["matrices"][i], matrix))
                with orvanto_study(path) as study:
                    self.assertEqual(study.shape, (3, 300, 17))
                    self.assertEqual(study.row_axis, "time")
                    for i, matrix in enumerate(expected):
                        self.assertTrue(np.array_equal(study[i], matrix), i)
                        self.assertEqual(os.path.basename(study.record(i)["input"]["path"]),
                                         os.path.basename(self.runs[i]))
                    self.assertTrue(np.array_equal(np.asarray(study), np.stack(expected)))
        # The pictures (and the window, through the same source) draw one run of a study file.
        for name in ("dense.h5", "sparse.h5"):
            png = os.path.join(top, name + ".png")
            cli("render", "--run", "2", os.path.join(top, name), "-o", png)
            self.assertGreater(os.path.getsize(png), 1000)
        # A run appended twice is refused, and the study keeps what it held.
        again = subprocess.run([CLI, "process", "-q", "--grid", grid, "--study",
                                os.path.join(top, "process.h5"), self.runs[0]],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(again.returncode, 1)
        self.assertIn("holds a run named alpha already", again.stderr)

    def test_a_damaged_run_is_refused_not_read_as_other_cells(self):
        """A run whose cells no longer match the checksum the writer kept (what a program
        stopped while it wrote the study can leave) is refused by the package and the
        pictures; the other runs still read."""
        import h5py

        top, grid = self.convert("time", 19)
        path = os.path.join(top, "damaged.h5")
        cli("process", "-q", "--grid", grid, "--study", path, *self.runs)
        with h5py.File(path, "r+") as f:
            f["runs/checksum"][1] ^= 1
        study = orvanto_study(path)
        with study:
            self.assertTrue(np.array_equal(
                study[0], np.load(os.path.join(top, "npy", self.stems[0] + ".npy"))))
            with self.assertRaisesRegex(ValueError, "the study is damaged"):
                study[1]
        done = subprocess.run([CLI, "render", "--run", "2", path, "-o",
                               os.path.join(top, "damaged.png")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the study is damaged", done.stderr)

    def test_a_study_of_the_first_version_is_read_and_appended_to(self):
        """A study file of version 1, its names and records variable-length text, opens
        through orvanto.load and takes a new run from process --study, in its own kind of
        text."""
        import h5py

        top, grid = self.convert("scan", 13)
        npy = [np.load(os.path.join(top, "npy", stem + ".npy")) for stem in self.stems]
        old = os.path.join(top, "old.h5")
        cli("process", "-q", "--grid", grid, "--study", os.path.join(top, "new.h5"),
            *self.runs[:2])
        with h5py.File(os.path.join(top, "new.h5"), "r") as new, h5py.File(old, "w") as f:
            for key, value in new.attrs.items():
                if key != "appending":
                    f.attrs[key] = value
            f.attrs["format_version"] = np.int64(1)
            f.create_group("axes")
            f.create_group("runs")
            for path in ("axes/mz", "axes/rows", "matrices"):
                new.copy(new[path], f, path)
            text = h5py.string_dtype("utf-8")
            for path in ("runs/name", "runs/record"):
                f.create_dataset(path, data=list(new[path].asstr()[:]), dtype=text,
                                 maxshape=(None,), chunks=(64,))
        later = os.path.join(top, "later" + os.path.splitext(self.runs[2])[1])
        shutil.copy(self.runs[2], later)
        cli("process", "-q", "--grid", grid, "--study", old, later)
        study = orvanto_study(old)
        with study:
            self.assertEqual(study.names, self.stems[:2] + ["later"])
            for i, matrix in enumerate(npy):
                self.assertTrue(np.array_equal(study[i], matrix), i)
            self.assertEqual(study.record(2)["input"]["path"], later)
        with h5py.File(old, "r") as f:
            self.assertTrue(h5py.check_string_dtype(f["runs/name"].dtype).length is None)

def orvanto_study(path):
    """The study file through the package built beside the command line: orvanto.load."""
    build = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(CLI))), "python")
    sys.path.insert(0, build)
    try:
        import orvanto
    finally:
        sys.path.remove(build)
    return orvanto.load(path)


if __name__ == "__main__":
    unittest.main()
