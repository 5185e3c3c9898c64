"""Orvanto for Python: LC-MS runs (mzML, mzXML, gzip-compressed too, and text exports) binned
into m/z x scan or m/z x retention-time matrices, as numpy arrays, in one call each.

    import orvanto
    orvanto.survey("run.mzML")                       # the run's ranges, as a dict
    m = orvanto.convert("run.mzML", mz="300:2000:5ppm", axis="time", rows="20:50:600",
                        agg="sum")                   # a Matrix: .values .mz .rows .record
    m.save("run.npy")                                # as orvanto-cli process writes it
    g = orvanto.grid(["a.mzML", "b.mzML"], mz="5ppm", axis="time", rows=600)
    cube, records = orvanto.convert_many(["a.mzML", "b.mzML"], grid=g, jobs=2)

The engine does the work without the GIL; Ctrl-C (KeyboardInterrupt) stops it. Failures raise
FileNotFoundError (a missing run), OSError with errno and filename (other system failures),
FileExistsError (Matrix.save onto an existing file without force), ValueError naming the
parameter, RunError (a malformed run, a ValueError with filename, line and column),
EmptyMatrixError (no peak binned, a ValueError) and MemoryError.
"""
import json
import os

from . import _arguments, _core
from ._errors import EmptyMatrixError, RunError
from ._matrix import Matrix, load
from ._study import Study
from ._version import __version__

__all__ = ["survey", "convert", "grid", "convert_many", "load", "Grid", "Matrix", "Study", "RunError",
           "EmptyMatrixError", "__version__"]

AGGREGATIONS = tuple(_core.NAMES["agg"])
OUTSIDE = tuple(_core.NAMES["outside"])
AXES = tuple(_core.NAMES["axis"])
FORMATS = tuple(_core.NAMES["format"])


def survey(path, ms_level=1, threads=None, progress=None):
    """Surveys a run: the fields of `orvanto-cli dimension --json`.

    path      an mzML or mzXML run (also .gz) or a text export
    ms_level  the MS level of the spectra surveyed (mzML and mzXML runs)
    threads   cores to read with; None: all
    progress  None, or a callable progress(status, done, total) called as the pass goes on
              (total 0: no fraction known); an exception it raises stops the survey

    Returns a dict: input, mz_start, mz_end, scan_start, scan_end, time_start, time_end (None
    for a kind of value the run does not hold), scan_count, time_count, peaks, and notes when
    there are any.
    """
    return _core.survey(os.fsencode(_arguments.path(path)), _arguments.ms_level(ms_level) or 1,
                        _arguments.positive(threads, "threads"), _arguments.progress(progress))


def convert(path, mz=None, rows=None, axis=None, agg="scan-mean", ms_level=None,
            isolation=None, outside="clamp", grid=None, threads=None, progress=None,
            allow_empty=False, mobility=None, rt_window=None, scan_window=None):
    """Converts a run into a Matrix of intensities: m/z bins by scan-number or retention-time
    bins, the values of `orvanto-cli process` with the same options.

    path        an mzML or mzXML run (also .gz) or a text export
    mz          the m/z axis, as the command line's --mz spells it or as a tuple:
                  "300:2000:5ppm"      from 300 to 2000, each bin 5 ppm above the one before
                  "100:700:0.01da"     bins 0.01 Da apart
                  "50:700:651"         651 bins
                  (300, 2000, "5ppm"), (50, 700, 651), (50, 700) (651 bins)
                  "5ppm", 1000         the bins alone: start and end from a survey
                  None                 the survey's start and end, in 651 bins
    rows        the row axis (the one chosen by axis), as the command line's --scan or --time:
                "START:END:BINS", (start, end, bins), (start, end), the bins alone, or None:
                the survey's start and end, in 75 scan bins or 100 time bins (the command
                line's defaults). Retention times are in minutes.
    axis        "scan" (rows by scan number, the default), "time" (by retention time), or
                "mobility" (by ion mobility, mzML runs: an m/z by mobility map of the spectra
                within rt_window and scan_window; rows is then the mobility axis, 200 bins
                by default, in the run's unit)
    mobility    with axis "scan" or "time": ion mobility as a third axis, given as rows are;
                the Matrix is then a cube of shape (m/z, rows, mobility), .mobility its axis
    rt_window   only the spectra whose retention time (minutes) lies within (start, end),
                "START:END"; either end None for no limit
    scan_window the same for scan numbers
    agg         what a cell holds: "scan-mean" (the mean over its row's scans, the default),
                "peak-mean" (the mean of its peaks), "sum", "max" or "count"
    ms_level    bin the spectra of this MS level (mzML and mzXML runs); None: level 1, and
                a text export is converted too (given, a text export is refused: ValueError)
    isolation   only the spectra whose isolation window target is within 0.01 of this m/z
                (mzML runs; with ms_level=2 for DIA); None: every spectrum of the level
    outside     peaks beyond either end of either axis: "clamp" adds them to the end bins,
                "drop" leaves them out (the record counts them either way)
    grid        a Grid (orvanto.grid) or the path of a grid file (orvanto-cli grid): the axes
                of a study, so that its matrices share them exactly; not with mz, rows or axis,
                nor with mobility when the grid has an ion mobility axis (a run whose mobility
                is in another unit than the grid's is then refused: ValueError)
    threads     cores to read with; None: all
    progress    None, or a callable progress(status, done, total), called from this thread as
                the conversion goes on (a tqdm bar's update fits); an exception it raises
                stops the conversion and is raised by convert
    allow_empty True: a matrix into which no peak was binned is returned (all zeros) instead
                of raising EmptyMatrixError

    When some range is not given, the run is surveyed first, as the command line's --auto
    does; the record's parameters.ranges_from_survey is true when every range came from it.

    Returns a Matrix: .values (float32, shape (m/z, rows), the engine's buffer without a
    copy), .mz, .rows, .row_axis, .record (dict), .to_sparse(), .save(path).

    Raises FileNotFoundError (no such run), OSError (another system failure: .errno,
    .filename), ValueError (a parameter: its name begins the message), RunError (malformed
    content: .filename, .line, .column), EmptyMatrixError (nothing binned), MemoryError (the
    matrix does not fit), KeyboardInterrupt (Ctrl-C, within 0.2 s).
    """
    path = _arguments.path(path)
    request = _request(path, mz, rows, axis, agg, ms_level, isolation, outside, grid, threads,
                       allow_empty, mobility, rt_window, scan_window)
    (values, mz_axis, row_axis, mobility_axis), record = _core.convert(
        os.fsencode(path), request, _arguments.progress(progress))
    return Matrix(values, mz_axis, row_axis, json.loads(record), mobility=mobility_axis)


def _request(path, mz, rows, axis, agg, ms_level, isolation, outside, grid, threads,
             allow_empty, mobility=None, rt_window=None, scan_window=None):
    threads = _arguments.positive(threads, "threads")
    ms_level = _arguments.ms_level(ms_level)
    isolation = _arguments.isolation(isolation)
    rt_window = _arguments.window(rt_window, "rt_window")
    scan_window = _arguments.window(scan_window, "scan_window")
    grid_path, survey_all, found, mobility_unit = "", False, {}, ""
    mobility_spec = mobility_range = None
    if grid is not None and not isinstance(grid, Grid):
        grid = Grid.read(grid)
    if mobility is not None:
        if grid is not None and (grid.axis == "mobility" or grid.mobility is not None):
            raise ValueError("mobility: not with a grid that has an ion mobility axis")
        if axis == "mobility":
            raise ValueError("mobility: with axis=\"mobility\" the rows are the mobility axis: "
                             "give its range as rows")
        mobility_spec = _arguments.range_spec(mobility, "mobility", _core.DEFAULT_BINS["mobility"])
    if grid is not None:
        if mz is not None or rows is not None or axis is not None:
            raise ValueError("grid: not with mz, rows or axis: the grid gives the axes")
        mz_range, axis, rows_range, grid_path = grid.mz, grid.axis, grid.rows, grid.path or ""
        mobility_range, mobility_unit = grid.mobility, grid.mobility_unit or ""
    else:
        axis = "scan" if axis is None else axis
        if axis not in AXES:
            raise ValueError("axis: %r is none of %s" % (axis, ", ".join(AXES)))
        mz_spec = _arguments.range_spec(mz, "mz", _core.DEFAULT_BINS["mz"])
        rows_spec = _arguments.range_spec(rows, "rows", _core.DEFAULT_BINS[axis])
        survey_all = mz_spec.surveyed and rows_spec.surveyed
        if not survey_all and (mz_spec.surveyed or rows_spec.surveyed):
            found = survey(path, ms_level or 1, threads or None)
        mz_range = _surveyed(mz_spec, "mz", found, "mz", "peaks to take the m/z range from")
        rows_range = _surveyed(rows_spec, "rows", found, axis,
                               {"scan": "scan lines", "time": "retention-time lines",
                                "mobility": "ion mobility"}[axis])
    if mobility_spec is not None:
        if mobility_spec.surveyed and not found:
            found = survey(path, ms_level or 1, threads or None)
        mobility_range = _surveyed(mobility_spec, "mobility", found, "mobility", "ion mobility")
    return _core.request(mz=mz_range, axis=axis, rows=rows_range, mobility=mobility_range,
                         rt_window=rt_window, scan_window=scan_window, agg=agg, ms_level=ms_level,
                         isolation=isolation, outside=outside, survey=survey_all,
                         grid=os.fsencode(grid_path), mobility_unit=mobility_unit,
                         allow_empty=bool(allow_empty),
                         threads=threads)


def _surveyed(spec, parameter, found, prefix, what):
    """The range of a spec, its start and end from the survey's fields where not given; when
    every range comes from the survey, the engine takes them (placeholders here)."""
    if not spec.surveyed:
        return _arguments.parse(spec, parameter)
    if not found:
        return _arguments.parse(spec, parameter, 1, 2)
    if prefix == "mobility":
        kinds = found.get("mobility", [])
        if len(kinds) > 1:
            raise ValueError("%s: the run carries ion mobility of more than one kind (%s)" %
                             (parameter, ", ".join(k["kind"] for k in kinds)))
        start, end = (kinds[0]["low"], kinds[0]["high"]) if kinds else (None, None)
    else:
        start, end = found.get(prefix + "_start"), found.get(prefix + "_end")
    if start is None or end is None:
        raise ValueError("%s: the run holds no %s; give %s" % (parameter, what, parameter))
    return _arguments.parse(spec, parameter, start, end)


class Grid:
    """The axes that every matrix of a study shares: an m/z axis and a row axis, and perhaps
    ion mobility as a third, as orvanto-cli grid writes them in a grid file.

    mz, rows  the axes' ranges (.start, .end, .bins, and for m/z .kind and .per_bin)
    axis      "scan", "time" or "mobility"
    mobility  the range of a third axis of ion mobility, or None
    mobility_unit  the unit of the grid's ion mobility ("Vs/cm^2", "ms"), or None
    json      the grid file's fields, as a dict
    path      the file it was read from or saved to, else None
    notes     warnings for people (runs whose rows barely overlap)
    """

    def __init__(self, fields, path=None, notes=()):
        self.json = fields
        self.mz, self.axis, self.rows, self.mobility, self.mobility_unit = \
            _core.grid_axes(json.dumps(fields))
        self.path = path
        self.notes = list(notes)

    @classmethod
    def read(cls, path):
        """The grid of a grid file. FileNotFoundError or OSError when it cannot be read,
        ValueError (beginning "grid:") when it is not a grid file."""
        path = _arguments.path(path, "grid")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            fields = json.loads(text)
        except ValueError as error:
            raise ValueError("grid: %s: not JSON: %s" % (path, error)) from None
        try:
            return cls(fields, path)
        except ValueError as error:
            raise ValueError("grid: %s: %s" % (path, str(error)[len("grid: "):])) from None

    def save(self, path, force=False):
        """Writes the grid file as orvanto-cli grid does. FileExistsError when it exists and
        force is not given."""
        path = _arguments.path(path)
        text = (json.dumps(self.json, indent=2, ensure_ascii=False) + "\n").encode()
        with open(path, "wb" if force else "xb") as f:
            f.write(text)
        self.path = path

    def __repr__(self):
        third = "" if self.mobility is None else ", mobility %s" % (self.mobility,)
        return "<orvanto.Grid mz %s, %s %s%s>" % (self.mz, self.axis, self.rows, third)


def grid(paths, mz=None, axis="scan", rows=None, mobility=None, threads=None, progress=None):
    """Surveys the runs of a study and returns their Grid: per axis the lowest start and the
    highest end over all runs, with the bins given (as orvanto-cli grid).

    paths     the runs
    mz        the m/z bins: 651, "0.01da", "5ppm", or a range whose bins are taken (its start
              and end are the runs'); None: 651 bins
    axis      "scan", "time" or "mobility"
    rows      the row bins, the same way; None: 75 scan bins, 100 time bins or 200 mobility
              bins
    mobility  with axis "scan" or "time": the bins of a third axis of ion mobility, the same
              way; None: none. Every run must carry one kind of mobility in one unit
    threads   cores to read with; None: all
    progress  None, or a callable progress(status, done, total)

    Raises as convert does for the first run that cannot be surveyed, and ValueError when
    no run holds the values of an axis.
    """
    inputs = [_arguments.path(p, "paths") for p in _listed(paths)]
    if axis not in AXES:
        raise ValueError("axis: %r is none of %s" % (axis, ", ".join(AXES)))
    mz_spec = _arguments.range_spec(mz, "mz", _core.DEFAULT_BINS["mz"])
    rows_spec = _arguments.range_spec(rows, "rows", _core.DEFAULT_BINS[axis])
    third = None
    if mobility is not None:
        if axis == "mobility":
            raise ValueError("mobility: with axis=\"mobility\" the rows are the mobility axis: "
                             "give its bins as rows")
        third = _arguments.parse(_arguments.range_spec(mobility, "mobility",
                                                       _core.DEFAULT_BINS["mobility"]),
                                 "mobility", 1, 2)
    text, notes = _core.survey_grid([os.fsencode(p) for p in inputs],
                                    _arguments.parse(mz_spec, "mz", 1, 2), axis,
                                    _arguments.parse(rows_spec, "rows", 1, 2), third,
                                    _arguments.positive(threads, "threads"),
                                    _arguments.progress(progress))
    return Grid(json.loads(text), None, notes)


_study_grid = grid  # convert_many's grid argument hides the function


def convert_many(paths, grid=None, jobs=None, agg="scan-mean", ms_level=None, isolation=None,
                 outside="clamp", threads=None, progress=None, allow_empty=False):
    """Converts the runs of a study on one grid into one array, in memory (no files).

    paths     the runs
    grid      a Grid, a grid file's path, or None: orvanto.grid(paths) with its defaults
    jobs      runs converted at once, each by its own converter on its own thread; None: 1
    threads   cores shared by the jobs; None: all
    progress  None, or a callable progress(status, runs_done, runs)
    agg, ms_level, isolation, outside, allow_empty: as for convert

    Returns (cells, records): cells a float32 array of shape (runs, m/z, rows), or (runs,
    m/z, rows, mobility) on a grid with a third axis of ion mobility, in the order of paths; records the runs' records (dicts). The first run that fails (in the
    order of paths) stops the others and raises as convert does.
    """
    inputs = [_arguments.path(p, "paths") for p in _listed(paths)]
    jobs = _arguments.positive(jobs, "jobs") or 1
    threads = _arguments.positive(threads, "threads")
    if grid is None:
        grid = _study_grid(inputs, threads=threads or None)
    cores = threads or len(os.sched_getaffinity(0))
    per_job = 0 if jobs == 1 and not threads else max(1, cores // min(jobs, len(inputs)))
    request = _request(inputs[0], None, None, None, agg, ms_level, isolation, outside, grid,
                       per_job or None, allow_empty)
    return _core.convert_many([os.fsencode(p) for p in inputs], request, jobs,
                              _arguments.progress(progress))


def _listed(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise ValueError("paths: a list of runs, not one path")
    paths = list(paths)
    if not paths:
        raise ValueError("paths: no runs")
    return paths
