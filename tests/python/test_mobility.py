"""Ion mobility as an axis: m/z by mobility maps and m/z by rows by mobility cubes of runs in
the two forms converters write (frames with a mobility array, one spectrum per mobility scan
with its value), from the command line and the Python package, against numpy."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
import make_ms_fixtures as fixtures  # noqa: E402

CLI = os.environ["ORVANTO_CLI"]
FORMS = ("frames", "scans")
MZ = (100.0, 700.0, 120)
MOBILITY = (0.6, 1.6, 20)


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """Each form of the same run as zlib-compressed mzML, with its spectra; and the frames
    form again without compression."""
    folder = tmp_path_factory.mktemp("mobility")
    made = {}
    for form in FORMS:
        spectra = fixtures.mobility_run(form)
        path = folder / ("%s.mzML" % form)
        with open(path, "wb") as out:
            fixtures.write_mzml(out, spectra, compress=True)
        made[form] = (str(path), spectra)
    path = folder / "frames-plain.mzML"
    with open(path, "wb") as out:
        fixtures.write_mzml(out, made["frames"][1], compress=False)
    made["frames-plain"] = (str(path), made["frames"][1])
    return made


def cli(*arguments, check=True):
    done = subprocess.run([CLI, *arguments], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError("%s: exit %d\n%s" % (arguments, done.returncode, done.stderr))
    return done


def convert_cli(path, tmp_path, name, *options):
    out = tmp_path / (name + ".npy")
    cli("process", "-q", "--force", *options, "-o", str(out), path)
    with open(tmp_path / (name + ".json"), encoding="utf-8") as f:
        return np.load(out), json.load(f)


def spelled(axis):
    return "%r:%r:%d" % axis


def bins(values, axis):
    """The engine's rule: the nearest of bins evenly spaced from start to end, computed in
    double from the float start and step; values beyond either end go to the end bins."""
    start, end, count = np.float32(axis[0]), np.float32(axis[1]), axis[2]
    step = np.float32((np.float64(end) - np.float64(start)) / (count - 1))
    q = (np.asarray(values, np.float32).astype(np.float64) - np.float64(start)) / np.float64(step) + 0.5
    return np.where(q >= 1.0, np.minimum(np.floor(np.where(q >= 1.0, q, 1.0)), count - 1), 0).astype(int)


def points(spectra, level=1, window=None, minutes=(None, None)):
    """Every peak of the spectra chosen, as arrays: m/z, intensity, mobility, minutes."""
    rows = []
    for s in spectra:
        if s.level != level or (window is not None and s.window != window):
            continue
        if (minutes[0] is not None and s.minutes < minutes[0]) or \
                (minutes[1] is not None and s.minutes > minutes[1]):
            continue
        mobility = s.mobility if isinstance(s.mobility, list) else [s.mobility] * len(s.mz)
        rows += [(m[0], i[0], k, s.minutes) for m, i, k in zip(s.mz, s.intensity, mobility)]
    return tuple(np.array(column, np.float64) for column in zip(*rows))


def reference(shape, index, intensity, agg):
    cells = np.zeros(shape, np.float64)
    if agg == "sum":
        np.add.at(cells, index, intensity)
    elif agg == "count":
        np.add.at(cells, index, 1.0)
    else:
        np.maximum.at(cells, index, intensity)
    return cells.astype(np.float32)


@pytest.mark.parametrize("agg", ["sum", "count", "max"])
@pytest.mark.parametrize("level,window", [(1, None), (2, "450.5")])
def test_map_equals_numpy_in_either_form(runs, tmp_path, agg, level, window):
    minutes = (0.3, 0.45)
    options = ["--axis", "mobility", "--mobility", spelled(MOBILITY), "--mz", spelled(MZ),
               "--rt-window", "%r:%r" % minutes, "--agg", agg]
    if level == 2:
        options += ["--ms-level", "2", "--isolation", window]
    mz, intensity, mobility, _ = points(runs["frames"][1], level, window, minutes)
    expected = reference((MZ[2], MOBILITY[2]), (bins(mz, MZ), bins(mobility, MOBILITY)),
                         intensity, agg)
    assert expected.any()
    for form in ("frames", "scans", "frames-plain"):
        values, record = convert_cli(runs[form][0], tmp_path, form, *options)
        np.testing.assert_array_equal(values, expected, err_msg=form)
        assert record["parameters"]["row_axis"] == "mobility"
        assert record["parameters"]["mobility"]["unit"] == "Vs/cm^2"
        assert record["counts"]["peaks_skipped"]["outside_windows"] > 0


def test_cube_sums_to_the_matrix_and_equals_numpy(runs, tmp_path):
    time = (0.15, 0.6, 10)
    common = ["--axis", "time", "--time", spelled(time), "--mz", spelled(MZ), "--agg", "sum"]
    mz, intensity, mobility, minutes = points(runs["frames"][1])
    expected = reference((MZ[2], time[2], MOBILITY[2]),
                         (bins(mz, MZ), bins(minutes, time), bins(mobility, MOBILITY)),
                         intensity, "sum")
    for form in FORMS:
        path = runs[form][0]
        cube, record = convert_cli(path, tmp_path, form + "-cube", *common,
                                   "--mobility", spelled(MOBILITY))
        assert cube.shape == (MZ[2], time[2], MOBILITY[2])
        np.testing.assert_array_equal(cube, expected, err_msg=form)
        assert len(record["axes"]["mobility"]) == MOBILITY[2]
        matrix, _ = convert_cli(path, tmp_path, form + "-matrix", *common)
        np.testing.assert_array_equal(cube.sum(axis=2, dtype=np.float64).astype(np.float32),
                                      matrix)


def test_pictures_of_maps_and_cubes(runs, tmp_path):
    """A map is drawn with its mobility rows, from .npy and CSV; a cube is refused."""
    path = runs["frames"][0]
    for extension in ("npy", "csv"):
        matrix = tmp_path / ("map-%s.%s" % (extension, extension))
        cli("process", "-q", path, "--axis", "mobility", "-o", str(matrix))
        cli("render", str(matrix), "-o", str(tmp_path / ("map-%s.png" % extension)))
        assert (tmp_path / ("map-%s.png" % extension)).stat().st_size > 1000
    cube = tmp_path / "cube.npy"
    cli("process", "-q", path, "--axis", "time", "--mobility", spelled(MOBILITY), "-o", str(cube))
    done = cli("render", str(cube), "-o", str(tmp_path / "cube.png"), check=False)
    assert done.returncode == 1 and "a cube of m/z, rows and ion mobility" in done.stderr


def test_stack_takes_cubes_of_one_grid(runs, tmp_path):
    grid = ["--axis", "time", "--time", "0.15:0.6:10", "--mz", spelled(MZ)]
    cubes = []
    for form in FORMS:
        cube, _ = convert_cli(runs[form][0], tmp_path, form, *grid, "--mobility",
                              spelled(MOBILITY))
        cubes.append(cube)
    paths = [str(tmp_path / ("%s.npy" % form)) for form in FORMS]
    cli("stack", "-q", "-o", str(tmp_path / "cubes.npy"), *paths)
    np.testing.assert_array_equal(np.load(tmp_path / "cubes.npy"), np.stack(cubes))
    with open(tmp_path / "cubes.json", encoding="utf-8") as f:
        assert json.load(f)["dimensions"] == ["run", "mz", "time", "mobility"]
    convert_cli(runs["frames"][0], tmp_path, "matrix", *grid)
    done = cli("stack", "-q", "-o", str(tmp_path / "mixed.npy"), paths[0],
               str(tmp_path / "matrix.npy"), check=False)
    assert done.returncode == 1 and "ion mobility axis differs" in done.stderr, done.stderr
    done = cli("stack", "-q", "-o", str(tmp_path / "cubes.h5"), *paths, check=False)
    assert done.returncode == 1 and "a study file holds matrices" in done.stderr, done.stderr


def test_dimension_reports_the_mobility_range(runs):
    for form, kind in (("frames", "mean inverse reduced ion mobility array"),
                       ("scans", "inverse reduced ion mobility")):
        line = json.loads(cli("dimension", "--json", "-q", runs[form][0]).stdout)
        (found,) = line["mobility"]
        assert (found["kind"], found["unit"]) == (kind, "Vs/cm^2")
        assert (found["low"], found["high"]) == (0.625, 1.5)


def test_refusals_say_what_and_where(runs, tmp_path):
    text = tmp_path / "export.txt"
    text.write_bytes(fixtures.text_export(runs["scans"][1]))
    plain = tmp_path / "plain.mzML"
    with open(plain, "wb") as out:
        fixtures.write_mzml(out, fixtures.test_run(cycles=3, peaks=20))
    frames = runs["frames"][0]
    mixed = tmp_path / "mixed.mzML"
    with open(mixed, "wb") as out:
        fixtures.write_mzml(out, runs["frames"][1][:3] + runs["scans"][1][30:40])
    short = tmp_path / "short.mzML"
    spectra = fixtures.mobility_run("frames", frames=2)
    spectra[3].mobility = spectra[3].mobility[:-1]  # the second MS1 frame
    with open(short, "wb") as out:
        fixtures.write_mzml(out, spectra)
    cases = [
        ([str(mixed), "--axis", "mobility"], "carries ion mobility as the inverse reduced ion "
         "mobility (Vs/cm^2), earlier spectra as the mean inverse reduced ion mobility array"),
        ([str(short), "--axis", "mobility"], "the ion mobility array of spectrum"),
        ([str(text), "--axis", "mobility"], "carries no ion mobility"),
        ([frames, "--mobility", spelled(MOBILITY), "-o", str(tmp_path / "cube.csv")],
         "written as .npy only"),
        ([str(plain), "--axis", "mobility", "-o", str(tmp_path / "none.npy")],
         "carry no ion mobility"),
        ([frames, "--axis", "mobility", "--rt-window", "50:60", "-o", str(tmp_path / "w.npy")],
         "within the retention-time and scan windows"),
        ([frames, "--axis", "time", "--time", "0:1:6000", "--mz", "100:700:16000", "--mobility",
          "0.6:1.6:100000", "-o", str(tmp_path / "huge.npy")],
         "not enough memory for a grid of 16000 x 6000 x 100000 cells (76800000512000 bytes;"),
    ]
    for arguments, words in cases:
        done = cli("process", "-q", *arguments, check=False)
        assert done.returncode == 1 and words in done.stderr, (arguments, done.stderr)
    for window in ("2:1", "a:b", "1", "1:2:3"):
        done = cli("process", "-q", frames, "--rt-window", window, check=False)
        assert done.returncode == 2, (window, done.stderr)


def test_python_gives_the_command_lines_arrays(runs, tmp_path):
    import orvanto

    path = runs["frames"][0]
    values, _ = convert_cli(path, tmp_path, "map", "--axis", "mobility", "--mobility",
                            spelled(MOBILITY), "--mz", spelled(MZ), "--scan-window", "20:200")
    matrix = orvanto.convert(path, axis="mobility", rows=MOBILITY, mz=MZ, scan_window=(20, 200))
    np.testing.assert_array_equal(matrix.values, values)
    assert matrix.row_axis == "mobility" and matrix.mobility is None

    cube_cli, _ = convert_cli(path, tmp_path, "cube", "--axis", "time", "--mz", spelled(MZ),
                              "--mobility", spelled(MOBILITY))
    cube = orvanto.convert(path, axis="time", mz=MZ, mobility=MOBILITY)
    assert cube.values.shape == cube_cli.shape and cube.mobility.shape == (MOBILITY[2],)
    np.testing.assert_array_equal(cube.values, cube_cli)
    cube.save(tmp_path / "saved.npy")
    assert (tmp_path / "saved.npy").read_bytes() == (tmp_path / "cube.npy").read_bytes()
    loaded = orvanto.load(tmp_path / "saved.npy")
    np.testing.assert_array_equal(loaded.values, cube_cli)
    np.testing.assert_array_equal(loaded.mobility, cube.mobility)
    surveyed = orvanto.convert(path, axis="mobility", mz=MZ)
    assert (surveyed.rows[0], surveyed.rows[-1]) == (np.float32(0.625), np.float32(1.5))
    with pytest.raises(ValueError, match="rt_window"):
        orvanto.convert(path, rt_window=(2, 1))


def test_a_grid_carries_mobility_and_its_unit(runs, tmp_path):
    """grid takes ion mobility, as the rows or a third axis, over every run in one unit; each
    run binned on the grid, by the command line or the package, equals the run binned on the
    same ranges given by hand; a run whose mobility is in another unit is refused by grid and
    by a conversion on a grid that states one."""
    import orvanto

    paths = [runs[form][0] for form in FORMS]
    drift = tmp_path / "drift.mzML"
    drift.write_bytes(open(runs["scans"][0], "rb").read()
                      .replace(b'accession="MS:1002815" name="inverse reduced ion mobility"',
                               b'accession="MS:1002476" name="ion mobility drift time"')
                      .replace(b'unitAccession="MS:1002814" unitName="volt-second per square '
                               b'centimeter"', b'unitAccession="UO:0000028" unitName="millisecond"'))
    for axis, rows in (("mobility", "0:1:20"), ("time", "0:1:10")):
        grid = tmp_path / ("grid-%s.json" % axis)
        cli("grid", "-q", "-o", str(grid), "--axis", axis, "--mz", "0:1:120",
            "--" + axis, rows, *(["--mobility", "0:1:20"] if axis == "time" else []), *paths)
        with open(grid, encoding="utf-8") as f:
            fields = json.load(f)
        mobility = fields["rows" if axis == "mobility" else "mobility"]
        assert (mobility["start"], mobility["end"], mobility["bins"], mobility["unit"]) == \
            (0.625, 1.5, 20, "Vs/cm^2")
        by_hand = ["--axis", axis, "--mz", spelled((fields["mz"]["start"], fields["mz"]["end"], 120)),
                   "--mobility", spelled((0.625, 1.5, 20))]
        if axis == "time":
            by_hand += ["--time", spelled((fields["rows"]["start"], fields["rows"]["end"], 10))]
        stacked = []
        for form in FORMS:
            on_grid, record = convert_cli(runs[form][0], tmp_path, form, "--grid", str(grid))
            given, _ = convert_cli(runs[form][0], tmp_path, form + "-given", *by_hand)
            np.testing.assert_array_equal(on_grid, given, err_msg="%s %s" % (axis, form))
            assert record["parameters"]["mobility"]["unit"] == "Vs/cm^2"
            stacked.append(on_grid)
        cells, _ = orvanto.convert_many(paths, grid=orvanto.Grid.read(grid))
        np.testing.assert_array_equal(cells, np.stack(stacked))

        done = cli("grid", "-q", "-o", str(tmp_path / "mixed.json"), "--axis", axis,
                   "--mobility", "0:1:20", paths[0], str(drift), check=False)
        assert done.returncode == 1 and "its ion mobility is in ms, that of" in done.stderr
        done = cli("process", "-q", "--grid", str(grid), "-o", str(tmp_path / "drift.npy"),
                   str(drift), check=False)
        assert done.returncode == 1 and "is in ms, the grid's in Vs/cm^2" in done.stderr
        with pytest.raises(ValueError, match="the grid's in Vs/cm"):
            orvanto.convert(drift, grid=str(grid))
