"""The Matrix: a conversion's cells, its axes and its record; saved as orvanto-cli process
writes the same matrix (the same bytes), and loaded back from those files."""
import json
import os

import numpy as np

FORMATS = ("csv", "npy", "npz")
ROW_HEADERS = {"scan": "ScanNum->", "time": "RetentionTime->", "mobility": "IonMobility->"}


class Matrix:
    """A binned LC-MS run: intensities by m/z and by scan number or retention time.

    values   numpy float32 array of shape (m/z bins, row bins), or (m/z, rows, mobility)
             for a cube; for a conversion it is the engine's own buffer, handed over
             without a copy
    mz       the m/z axis: the value of each bin (float32)
    rows     the row axis: scan numbers, retention times in minutes, or ion mobility
    row_axis "scan", "time" or "mobility"
    mobility a cube's third axis, ion mobility (float32); None for a matrix
    record   dict: how the matrix was made and what became of every read of the input, the
             fields of the JSON record that orvanto-cli writes beside a matrix
    """

    def __init__(self, values, mz, rows, record, row_axis=None, mobility=None):
        self.values = values
        self.mz = mz
        self.rows = rows
        self.mobility = mobility
        self.record = record
        if row_axis is None:
            row_axis = (record or {}).get("parameters", {}).get("row_axis", "scan")
        self.row_axis = row_axis

    @property
    def shape(self):
        return self.values.shape

    def __repr__(self):
        source = (self.record or {}).get("input", {}).get("path")
        third = " x %d mobility" % self.values.shape[2] if self.values.ndim == 3 else ""
        return "<orvanto.Matrix %d m/z x %d %s rows%s%s>" % (
            self.values.shape[0], self.values.shape[1], self.row_axis, third,
            ", of %s" % source if source else "")

    def to_sparse(self):
        """The cells as a scipy.sparse CSR matrix of the same shape (m/z, rows), float32."""
        import scipy.sparse

        return scipy.sparse.csr_matrix(self.values, dtype=np.float32)

    def save(self, path, force=False):
        """Writes the matrix to path in the format of its extension (.csv, .npy or .npz) and
        its record beside it as NAME.json (NAME.csv.json beside NAME.json): the bytes
        orvanto-cli process writes for the same matrix, by the engine's own writers. The
        record names the files written, and for .npy and .npz holds the axes' exact values.

        force  replace existing files; without it an existing matrix or record raises
               FileExistsError and nothing is written.
        Each file is written whole to a temporary file first, then put in place; a failure
        raises OSError with its errno and filename.
        """
        from . import _core

        path = os.fspath(path)
        _core.save(self.values, self.mz, self.rows, self.mobility, self.row_axis,
                   json.dumps(self.record or {}), os.fsencode(path), bool(force))
        with open(_core.record_name(os.fsencode(path)), encoding="utf-8") as f:
            self.record = json.load(f)


def load(path):
    """Reads the matrix at path that Orvanto wrote (.csv, .npy or .npz), with the record beside
    it (NAME.json), into a Matrix. A .npy holds no axes: they come from its record, and without
    one .mz and .rows are None. A .csv holds its numbers with six decimals only.
    A study file (.h5 or .hdf5, orvanto-cli stack or process --study) opens as a Study: runs x
    m/z x rows, each run read when it is asked for (study[i]), with its name and record.
    Raises FileNotFoundError for a missing matrix, ValueError for a file Orvanto did not
    write."""
    from . import _core
    from ._study import STUDY_EXTENSIONS, Study

    path = os.fspath(path)
    extension = os.path.splitext(path)[1].lstrip(".")
    if extension in STUDY_EXTENSIONS:
        if not os.path.exists(path):
            raise FileNotFoundError(2, "No such file or directory", path)
        return Study(path)
    if extension not in FORMATS:
        raise ValueError("path: the extension of %r is none of %s" %
                         (path, ", ".join("." + f for f in FORMATS + ("h5",))))
    record = None
    record_path = _core.record_name(os.fsencode(path))
    if os.path.exists(record_path):
        with open(record_path, encoding="utf-8") as f:
            record = json.load(f)
    if extension == "npy":
        values = np.load(path)
        if values.dtype != np.float32 or values.ndim not in (2, 3):
            raise ValueError("%s: not a matrix of Orvanto (a 2-D or 3-D float32 array)" % path)
        axes = (record or {}).get("axes")
        mz = np.array(axes["mz"], dtype=np.float32) if axes else None
        rows = np.array(axes["rows"], dtype=np.float32) if axes else None
        mobility = None
        if values.ndim == 3:
            if not axes or "mobility" not in axes:
                raise ValueError("%s: a cube without its record's mobility axis" % path)
            mobility = np.array(axes["mobility"], dtype=np.float32)
        return Matrix(values, mz, rows, record, mobility=mobility)
    if extension == "npz":
        import scipy.sparse

        with np.load(path) as arrays:
            row_axis = next((a for a in ROW_HEADERS if a in arrays.files), None)
            if "mz" not in arrays.files or row_axis is None:
                raise ValueError("%s: not a matrix of Orvanto (no mz and scan or time axes)"
                                 % path)
            mz, rows = arrays["mz"], arrays[row_axis]
        values = scipy.sparse.load_npz(path).toarray().astype(np.float32, copy=False)
        return Matrix(values, mz, rows, record, row_axis)
    with open(path, encoding="ascii") as f:
        header = f.readline().rstrip("\n").split(",")
        row_axis = next((a for a, h in ROW_HEADERS.items() if header[0] == h), None)
        if row_axis is None:
            raise ValueError("%s: not a matrix of Orvanto (its first line is not %s)"
                             % (path, " or ".join(ROW_HEADERS.values())))
        rows = np.array(header[1:], dtype=np.float32)
        cells = np.loadtxt(f, delimiter=",", dtype=np.float64, ndmin=2)
    return Matrix(cells[:, 1:].astype(np.float32), cells[:, 0].astype(np.float32), rows,
                  record, row_axis)
