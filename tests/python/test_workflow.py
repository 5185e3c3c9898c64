#!/usr/bin/env python3
"""The cohort workflow (workflow/Snakefile) on one machine: three runs of different kinds
through the grid to a matrix and a picture each and the stacked study.

    ORVANTO_CLI=build/cli/orvanto-cli python3 tests/python/test_workflow.py
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_cohort  # noqa: E402

CLI = os.path.abspath(os.environ.get("ORVANTO_CLI", "orvanto-cli"))
SNAKEMAKE = os.environ.get("SNAKEMAKE", "snakemake")
SNAKEFILE = os.path.join(make_cohort.SOURCE, "workflow", "Snakefile")


class Workflow(unittest.TestCase):
    def test_runs_become_matrices_on_one_grid_and_the_study(self):
        with tempfile.TemporaryDirectory() as top:
            names = [os.path.splitext(name)[0]
                     for name in make_cohort.write_cohort(os.path.join(top, "runs"))]
            # Not a run: left alone.
            with open(os.path.join(top, "runs", "notes.md"), "w") as notes:
                notes.write("cohort\n")
            # No cli and no axis given: the workflow finds orvanto-cli on the PATH, and its
            # rows are retention times.
            environment = dict(os.environ,
                               PATH=os.path.dirname(CLI) + os.pathsep + os.environ["PATH"])
            run = subprocess.run(
                [SNAKEMAKE, "-s", SNAKEFILE, "--cores", "2", "--directory", top, "--config",
                 "mz=0:1:250", "rows=0:1:30", "pictures=true"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)
            self.assertEqual(run.returncode, 0, run.stdout)

            results = os.path.join(top, "results")
            with open(os.path.join(results, "grid.json")) as f:
                grid = json.load(f)
            self.assertEqual(grid["rows"]["axis"], "time")
            study = np.load(os.path.join(results, "study.npy"), mmap_mode="r")
            self.assertEqual(study.shape, (3, 250, 30))
            with open(os.path.join(results, "study.json")) as f:
                record = json.load(f)
            self.assertEqual([os.path.basename(r["input"]) for r in record["runs"]],
                             ["alpha.txt", "beta.mzML", "gamma.mzXML"])
            for i, name in enumerate(names):
                matrix = np.load(os.path.join(results, "matrices", name + ".npy"))
                self.assertTrue(np.array_equal(study[i], matrix), name)
                self.assertGreater(np.count_nonzero(matrix), 0, name)
                with open(os.path.join(results, "matrices", name + ".json")) as f:
                    self.assertEqual(json.load(f)["axes"], record["axes"], name)
                with open(os.path.join(results, "pictures", name + ".png"), "rb") as f:
                    self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
