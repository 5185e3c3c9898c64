#!/usr/bin/env python3
"""Writes a small cohort into a folder: three different runs, one of each kind (a text export,
an mzML run and an mzXML run), each with its own m/z, scan and retention-time ranges.

    make_cohort.py FOLDER
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "fixtures"))

import make_ms_fixtures as fixtures  # noqa: E402


def write_cohort(folder):
    os.makedirs(folder, exist_ok=True)
    text = subprocess.run(
        [sys.executable, os.path.join(SOURCE, "samples", "make_testdata.py"), "--scans", "40",
         "--peaks", "60", "--mz-min", "80", "--mz-max", "900", "--rt-start", "0.2",
         "--rt-end", "3.5", "--seed", "5"],
        check=True, stdout=subprocess.PIPE).stdout
    runs = {
        "alpha.txt": text,
        "beta.mzML": fixtures.write_mzml(None, fixtures.test_run(seed=11, cycles=10)).bytes(),
        "gamma.mzXML": fixtures.write_mzxml(None, fixtures.test_run(seed=12, cycles=14), 64,
                                            True).bytes(),
    }
    for name, data in runs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return sorted(runs)


if __name__ == "__main__":
    write_cohort(sys.argv[1])
