#!/usr/bin/env python3
"""The Python package orvanto against the command line: the same matrices byte for byte, every
failure as its Python exception, cancels from other threads, threads, and no memory growth.

    PYTHONPATH=build/python ORVANTO_CLI=build/cli/orvanto-cli python3 -m pytest \
        tests/python/test_package.py
"""
import _thread
import errno
import json
import os
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import orvanto

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ORVANTO_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
CLI = os.environ.get("ORVANTO_CLI", "orvanto-cli")
SAMPLE = os.path.join(SOURCE, "samples", "testdata.txt")
BSA = os.path.normpath(os.path.join(SOURCE, "..", "shared", "data", "BSA1.mzML"))

sys.path.insert(0, os.path.join(SOURCE, "tests", "fixtures"))
import make_ms_fixtures  # noqa: E402


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """The engine tests' runs (one run as mzML, mzXML, gzip and its text export; a DIA run),
    a malformed run and a large run for the cancels."""
    folder = tmp_path_factory.mktemp("runs")
    make_ms_fixtures.write_fixtures(str(folder))
    (folder / "malformed.mzML").write_text(
        '<?xml version="1.0"?>\n<mzML>\n<run>\n<spectrumList count="1">\n'
        '<spectrum index="0" id="scan=1" defaultArrayLength="2">\n<</spectrum>\n')
    make_ms_fixtures.write_orbitrap(str(folder / "large.mzML"), 30)
    return folder


def cli(*args):
    run = subprocess.run([CLI, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.returncode == 0, "orvanto-cli %s: exit %d\n%s" % (" ".join(args), run.returncode,
                                                                 run.stderr)
    return run.stdout


def run_path(runs, name):
    if name == "SAMPLE":
        return SAMPLE
    if name == "BSA":
        if not os.path.exists(BSA):
            pytest.skip("BSA1.mzML is not at %s (the shared data folder is absent)" % BSA)
        return BSA
    return str(runs / name)


# --- survey ---------------------------------------------------------------------------------

SURVEYS = [
    # input, ms_level, why
    ("SAMPLE", 1, "a text export: the sample"),
    ("run-32.mzXML", 1, "an mzXML run"),
    ("run-groups.mzML.gz", 1, "a compressed mzML run"),
    ("run-32.mzML", 2, "the MS2 spectra of a run"),
]


@pytest.mark.parametrize("name, level, why", SURVEYS)
def test_survey_gives_the_fields_of_dimension_json(runs, name, level, why):
    path = run_path(runs, name)
    args = ["dimension", "--json", "-q"] + ([] if name == "SAMPLE" else [])
    if level != 1:
        # The command line surveys level 1 only: level 2 is compared with its own matrix.
        found = orvanto.survey(path, ms_level=level)
        assert found["peaks"] > 0, why
        assert found["peaks"] != orvanto.survey(path)["peaks"], why
        return
    expected = json.loads(cli(*args, path))
    assert orvanto.survey(path) == expected, why


# --- convert: the command line's bytes ------------------------------------------------------

CONVERSIONS = [
    # input, command line options, keyword arguments, why
    ("SAMPLE", ["--auto"], {}, "no range: the survey's, as --auto, with the default bins"),
    ("SAMPLE", ["--mz", "50:700:651", "--scan", "1:150:75"],
     dict(mz=(50, 700, 651), rows=(1, 150, 75)), "tuples for the ranges"),
    ("SAMPLE", ["--mz", "100:700:0.01da", "--axis", "time", "--time", "0:8:40", "--agg", "max",
                "--outside", "drop"],
     dict(mz="100:700:0.01da", axis="time", rows="0:8:40", agg="max", outside="drop"),
     "bins by width, time rows, max, drop"),
    ("run-32.mzXML", ["--mz", "100:700:5ppm", "--axis", "time", "--time", "0:2.5:30",
                      "--agg", "sum"],
     dict(mz=(100, 700, "5ppm"), axis="time", rows=(0, 2.5, 30), agg="sum"), "an mzXML run"),
    ("run-64-zlib-nested.mzXML", ["--ms-level", "2", "--mz", "100:700:600", "--scan",
                                  "1:60:60", "--agg", "count"],
     dict(ms_level=2, mz="100:700:600", rows="1:60:60", agg="count"), "MS2 of a nested run"),
    ("dia.mzML", ["--ms-level", "2", "--isolation", "500.5", "--mz", "100:700:300",
                  "--scan", "1:24:24", "--per-peak"],
     dict(ms_level=2, isolation=500.5, mz="100:700:300", rows="1:24:24", agg="peak-mean"),
     "one isolation window of a DIA run"),
    ("BSA", ["--mz", "300:2000:5ppm", "--axis", "time", "--time", "20:50:600", "--agg", "sum"],
     dict(mz="300:2000:5ppm", axis="time", rows="20:50:600", agg="sum"),
     "the issue's own example on a real Orbitrap run"),
]


@pytest.mark.parametrize("name, options, kwargs, why", CONVERSIONS)
def test_convert_saves_the_bytes_of_the_command_line(runs, tmp_path, name, options, kwargs, why):
    path = run_path(runs, name)
    cli("process", "-q", "--format", "npy", "-o", str(tmp_path / "cli.npy"), *options, path)
    matrix = orvanto.convert(path, **kwargs)
    matrix.save(tmp_path / "python.npy")

    assert (tmp_path / "python.npy").read_bytes() == (tmp_path / "cli.npy").read_bytes(), why
    with open(tmp_path / "cli.json") as f:
        expected = json.load(f)
    with open(tmp_path / "python.json") as f:
        saved = json.load(f)
    # Only who made them and the files' names differ.
    assert saved.pop("program") == {"name": "orvanto-python", "version": orvanto.__version__}
    expected.pop("program")
    assert saved.pop("outputs")["matrix"] == str(tmp_path / "python.npy")
    expected.pop("outputs")
    assert saved == expected, why
    assert matrix.values.dtype == np.float32 and matrix.values.shape == (
        len(expected["axes"]["mz"]), len(expected["axes"]["rows"])), why
    assert np.array_equal(matrix.mz, np.array(expected["axes"]["mz"], dtype=np.float32)), why
    assert np.array_equal(matrix.rows, np.array(expected["axes"]["rows"], dtype=np.float32)), why


def test_values_are_the_engines_buffer_without_a_copy():
    matrix = orvanto.convert(SAMPLE)
    values = matrix.values
    assert not values.flags.owndata and values.flags.f_contiguous
    assert type(values.base).__name__ == "PyCapsule"
    assert matrix.mz.base is values.base and matrix.rows.base is values.base
    del matrix  # the arrays keep the engine's matrix alive
    assert float(values.sum()) > 0


SAVES = [
    # format, why
    ("csv", "text, the axes in the first line and column"),
    ("npz", "sparse, with its axes"),
    ("npy", "dense"),
]


@pytest.mark.parametrize("fmt, why", SAVES)
def test_save_writes_every_format_as_the_command_line_and_load_reads_it(tmp_path, fmt, why):
    cli("process", "-q", "--auto", "--axis", "time", "-o", str(tmp_path / ("cli." + fmt)),
        SAMPLE)
    matrix = orvanto.convert(SAMPLE, axis="time")
    matrix.save(str(tmp_path / ("python." + fmt)))
    assert (tmp_path / ("python." + fmt)).read_bytes() == (tmp_path / ("cli." + fmt)).read_bytes()

    loaded = orvanto.load(tmp_path / ("python." + fmt))
    assert loaded.row_axis == "time" and loaded.record["format"] == fmt, why
    exact = fmt != "csv"  # the text holds six decimals
    for name in ("values", "mz", "rows"):
        got, want = getattr(loaded, name), getattr(matrix, name)
        assert got.dtype == np.float32 and got.shape == want.shape, (name, why)
        if exact:
            assert np.array_equal(got, want), (name, why)
        else:
            assert np.allclose(got, want, rtol=1e-6, atol=5e-7), (name, why)
    loaded.save(tmp_path / ("again." + fmt))  # a loaded matrix is saved as it was
    assert (tmp_path / ("again." + fmt)).read_bytes() == (tmp_path / ("cli." + fmt)).read_bytes()


def test_to_sparse_is_the_same_matrix():
    matrix = orvanto.convert(SAMPLE, agg="count")
    sparse = matrix.to_sparse()
    assert sparse.format == "csr" and sparse.dtype == np.float32
    assert np.array_equal(sparse.toarray(), matrix.values)


RANGES = [
    # mz given, rows given, equivalent command line spellings, why
    ("300:690:5ppm", None, dict(mz="300:690:5ppm", rows=None), "a string"),
    ((300, 690, "5ppm"), None, dict(mz="300:690:5ppm", rows=None), "a tuple with ppm"),
    ((300.0, 690.0, 400), (1, 150), dict(mz="300:690:400", rows="1:150:75"),
     "floats, and a (start, end) with the default bins"),
    ("5ppm", "1:150:30", None, "the bins alone: start and end from the survey"),
    (1000, None, None, "a count alone"),
]


@pytest.mark.parametrize("mz, rows, same_as, why", RANGES)
def test_range_spellings(mz, rows, same_as, why):
    matrix = orvanto.convert(SAMPLE, mz=mz, rows=rows)
    if same_as is not None:
        other = orvanto.convert(SAMPLE, **same_as)
        assert np.array_equal(matrix.values, other.values), why
        assert np.array_equal(matrix.mz, other.mz), why
    else:
        found = orvanto.survey(SAMPLE)
        assert matrix.record["parameters"]["mz"]["start"] == found["mz_start"], why
        assert matrix.record["parameters"]["mz"]["end"] == found["mz_end"], why


def test_threads_give_the_same_matrix(runs):
    path = str(runs / "run-64-zlib-indexed.mzML")
    matrices = [orvanto.convert(path, mz="100:700:5ppm", threads=n) for n in (None, 1, 2, 3)]
    for matrix in matrices[1:]:
        assert np.array_equal(matrix.values, matrices[0].values)


def test_allow_empty_gives_the_zeros(runs):
    path = str(runs / "run-32.mzML")
    with pytest.raises(orvanto.EmptyMatrixError) as raised:
        orvanto.convert(path, mz="100:700:10", rows="1:10:10", ms_level=3)
    assert raised.value.filename == path
    matrix = orvanto.convert(path, mz="100:700:10", rows="1:10:10", ms_level=3,
                             allow_empty=True)
    assert matrix.values.shape == (10, 10) and not matrix.values.any()


# --- failures -------------------------------------------------------------------------------

FAILURES = [
    # input, keyword arguments, exception, what its message or fields hold, why
    ("missing.mzML", {}, FileNotFoundError, dict(errno=errno.ENOENT), "no such run"),
    (".", {}, IsADirectoryError, dict(errno=errno.EISDIR), "a folder is no run"),
    ("malformed.mzML", {}, orvanto.RunError, dict(line=6, column=2), "malformed XML"),
    ("run.txt", dict(mz="300:200"), ValueError, dict(text="mz"), "a range without bins"),
    ("run.txt", dict(mz="300:200:0"), ValueError, dict(text="mz"), "no bins"),
    ("run.txt", dict(mz="0:700:5ppm"), ValueError, dict(text="mz"), "ppm from 0"),
    ("run.txt", dict(rows=(1, 2, 3, 4)), ValueError, dict(text="rows"), "a tuple of four"),
    ("run.txt", dict(rows=(None, 5, 10)), ValueError, dict(text="rows"), "an end alone"),
    ("run.txt", dict(axis="mass"), ValueError, dict(text="axis"), "no such axis"),
    ("run.txt", dict(agg="median"), ValueError, dict(text="agg"), "no such aggregation"),
    ("run.txt", dict(outside="wrap"), ValueError, dict(text="outside"), "no such policy"),
    ("run.txt", dict(ms_level=0), ValueError, dict(text="ms_level"), "level 0"),
    ("run.txt", dict(ms_level=2), ValueError, dict(text="ms_level"),
     "a text export has no MS levels"),
    ("run-32.mzXML", dict(isolation=500.5), ValueError, dict(text="isolation"),
     "isolation windows are read from mzML only"),
    ("run.txt", dict(isolation="wide"), ValueError, dict(text="isolation"), "not a number"),
    ("run.txt", dict(threads=0), ValueError, dict(text="threads"), "no threads"),
    ("run.txt", dict(progress=3), ValueError, dict(text="progress"), "not callable"),
    ("run.txt", dict(grid="missing-grid.json"), FileNotFoundError, dict(errno=errno.ENOENT),
     "no such grid file"),
    ("run.txt", dict(grid="run.txt"), ValueError, dict(text="grid"), "not a grid file"),
    ("run.txt", dict(mz="0:1:4000000000", rows="1:2:4000000"), MemoryError, dict(text="grid"),
     "a grid that does not fit"),
    ("run-32.mzML", dict(mz="100:700:10", rows="1:10:10", ms_level=3), orvanto.EmptyMatrixError,
     dict(text="MS level"), "no spectra of the level: never a silent empty matrix"),
]


@pytest.mark.parametrize("name, kwargs, exception, fields, why", FAILURES)
def test_convert_failures(runs, monkeypatch, name, kwargs, exception, fields, why):
    monkeypatch.chdir(runs)
    with pytest.raises(exception) as raised:
        orvanto.convert(name, **kwargs)
    error = raised.value
    for key, value in fields.items():
        if key == "text":
            assert value in str(error), (why, str(error))
        else:
            assert getattr(error, key) == value, (why, key, getattr(error, key))
    if isinstance(error, (OSError, orvanto.RunError)):
        assert error.filename is not None, why


def test_paths_need_not_be_utf8(runs, tmp_path):
    path = os.path.join(os.fsencode(str(tmp_path)), b"run-\xff.txt")
    with open(path, "wb") as f:
        f.write((runs / "run.txt").read_bytes())
    matrix = orvanto.convert(path, mz="100:700:600", rows="1:60:60")
    assert matrix.values.any()
    with pytest.raises(FileNotFoundError) as raised:
        orvanto.convert(path + b"x")
    assert os.fsencode(raised.value.filename) == path + b"x"


def test_a_run_error_is_a_value_error_with_its_place(runs):
    path = str(runs / "malformed.mzML")
    with pytest.raises(ValueError) as raised:
        orvanto.survey(path)
    assert isinstance(raised.value, orvanto.RunError)
    assert (raised.value.filename, raised.value.line) == (path, 6)


SAVE_FAILURES = [
    # file name, force, exception, why
    ("exists.npy", False, FileExistsError, "an existing matrix"),
    ("other.npy", False, FileExistsError, "an existing record beside it"),
    ("no-folder/m.npy", False, FileNotFoundError, "a folder that is missing"),
    ("matrix.png", False, ValueError, "no such format"),
]


@pytest.mark.parametrize("name, force, exception, why", SAVE_FAILURES)
def test_save_failures(tmp_path, name, force, exception, why):
    (tmp_path / "exists.npy").write_bytes(b"kept")
    (tmp_path / "other.json").write_bytes(b"kept")
    matrix = orvanto.convert(SAMPLE)
    with pytest.raises(exception):
        matrix.save(tmp_path / name, force=force)
    assert (tmp_path / "exists.npy").read_bytes() == b"kept", why
    assert (tmp_path / "other.json").read_bytes() == b"kept", why
    if exception is FileExistsError:
        matrix.save(tmp_path / name, force=True)
        assert np.array_equal(np.load(tmp_path / name), matrix.values), why


def test_other_functions_fail_as_convert(tmp_path):
    with pytest.raises(FileNotFoundError):
        orvanto.survey(tmp_path / "missing.mzML")
    with pytest.raises(FileNotFoundError):
        orvanto.grid([SAMPLE, str(tmp_path / "missing.mzML")])
    with pytest.raises(FileNotFoundError):
        orvanto.convert_many([SAMPLE, str(tmp_path / "missing.mzML")])
    with pytest.raises(FileNotFoundError):
        orvanto.load(tmp_path / "missing.npy")
    with pytest.raises(ValueError, match="paths"):
        orvanto.convert_many([])
    with pytest.raises(ValueError, match="grid"):
        orvanto.convert(SAMPLE, grid=orvanto.grid([SAMPLE]), mz="5ppm")


# --- grids and studies ----------------------------------------------------------------------

GRIDS = [
    # command line options, keyword arguments, why
    (["--axis", "time", "--mz", "1:2:5ppm", "--time", "0:1:40"],
     dict(axis="time", mz="5ppm", rows=40), "ppm and time rows, the bins alone"),
    (["--mz", "0:1:300", "--scan", "0:1:37"], dict(mz="0:1:300", rows="0:1:37"),
     "the command line's spelling: only the bins count"),
]


@pytest.mark.parametrize("options, kwargs, why", GRIDS)
def test_grid_and_convert_many_as_the_command_line(runs, tmp_path, options, kwargs, why):
    paths = [str(runs / n) for n in ("run-32.mzML", "run-64-zlib-nested.mzXML",
                                     "run-groups.mzML.gz", "dia.mzML")]
    cli("grid", "-q", "-o", str(tmp_path / "cli-grid.json"), *options, *paths)
    grid = orvanto.grid(paths, **kwargs)
    grid.save(tmp_path / "grid.json")
    assert (tmp_path / "grid.json").read_bytes() == (tmp_path / "cli-grid.json").read_bytes(), why

    os.mkdir(tmp_path / "cli")
    cli("process", "-q", "--format", "npy", "--grid", str(tmp_path / "grid.json"), "-o",
        str(tmp_path / "cli"), *paths)
    for given in (grid, str(tmp_path / "grid.json")):
        for jobs in (1, 3):
            cells, records = orvanto.convert_many(paths, grid=given, jobs=jobs)
            assert cells.dtype == np.float32 and cells.shape[0] == len(paths), why
            for i, path in enumerate(paths):
                stem = os.path.splitext(os.path.basename(path))[0]
                stem = os.path.splitext(stem)[0] if path.endswith(".gz") else stem
                assert np.array_equal(cells[i], np.load(tmp_path / "cli" / (stem + ".npy"))), (
                    why, path, jobs)
                assert records[i]["input"]["path"] == path, why
                one = orvanto.convert(path, grid=given)
                assert np.array_equal(one.values, cells[i]), (why, path)


# --- cancels --------------------------------------------------------------------------------


class Stop(Exception):
    pass


def interrupt_main_from_a_thread(started):
    threading.Thread(target=lambda: (started.wait(), _thread.interrupt_main())).start()


def raise_signal_from_a_thread(started):
    threading.Thread(target=lambda: (started.wait(), signal.raise_signal(signal.SIGINT))).start()


CANCELS = [
    # how, exception, why
    (interrupt_main_from_a_thread, KeyboardInterrupt, "Ctrl-C as _thread.interrupt_main"),
    (raise_signal_from_a_thread, KeyboardInterrupt, "a SIGINT raised by another thread"),
    (None, Stop, "the progress callable raises"),
]


@pytest.mark.parametrize("how, exception, why", CANCELS)
@pytest.mark.parametrize("call", ["convert", "convert_many", "survey"])
def test_cancel_while_the_engine_works(runs, how, exception, why, call):
    path = str(runs / "large.mzML")
    started = threading.Event()
    calls = []

    def progress(status, done, total):
        calls.append(status)
        if how is None:
            raise Stop()
        started.set()

    if how is not None:
        how(started)
    with pytest.raises(exception):
        if call == "convert":
            orvanto.convert(path, mz="300:2000:5ppm", axis="time", progress=progress)
        elif call == "survey":
            orvanto.survey(path, progress=progress)
        else:
            orvanto.convert_many([path] * 4, grid=orvanto.grid([path]), progress=progress)
    assert calls, why
    started.set()  # a thread that never saw a call does not wait for ever
    # Still usable afterwards.
    assert orvanto.convert(SAMPLE).values.shape == (651, 75)


def test_the_gil_is_released_while_the_engine_reads(runs, tmp_path):
    """The run comes through a FIFO that this thread fills while another converts it: with
    the GIL held by the converting thread, this one could not write, and the conversion would
    wait for ever."""
    fifo = str(tmp_path / "run.txt")
    os.mkfifo(fifo)
    results = []
    worker = threading.Thread(target=lambda: results.append(
        orvanto.convert(fifo, mz="100:700:600", rows="1:60:60")))
    worker.start()
    with open(fifo, "wb") as f:
        f.write((runs / "run.txt").read_bytes())
    worker.join(timeout=120)  # a guard against a hang only
    assert not worker.is_alive() and len(results) == 1
    expected = orvanto.convert(str(runs / "run.txt"), mz="100:700:600", rows="1:60:60")
    assert np.array_equal(results[0].values, expected.values)


# --- memory ---------------------------------------------------------------------------------


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_memory_growth_over_a_thousand_conversions(runs):
    path = str(runs / "run.txt")
    for _ in range(100):  # the allocator's pools and the converters' first grids settle
        orvanto.convert(path, mz="100:700:600", rows="1:60:60").values.sum()
    before = resident_bytes()
    for _ in range(1000):
        matrix = orvanto.convert(path, mz="100:700:600", rows="1:60:60")
        matrix.values.sum()
    grown = resident_bytes() - before
    # A leaked matrix would be 144 kB each, 144 MB over the loop.
    assert grown < 16 << 20, "resident memory grew by %d bytes" % grown


# --- the package ----------------------------------------------------------------------------


def test_version_is_the_command_lines():
    assert cli("--version").strip() == "orvanto-cli " + orvanto.__version__


@pytest.mark.parametrize("function", [orvanto.survey, orvanto.convert, orvanto.grid,
                                      orvanto.convert_many, orvanto.load])
def test_help_shows_every_parameter(function):
    import inspect

    doc = function.__doc__
    for name in inspect.signature(function).parameters:
        assert name in doc, (function.__name__, name)
