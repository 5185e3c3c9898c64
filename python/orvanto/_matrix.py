"""The Matrix: a conversion's cells, its axes and its record; saved as orvanto-cli process
writes the same matrix (the same bytes), and loaded back from those files."""
import errno
import json
import os
import tempfile
import zipfile

import numpy as np

FORMATS = ("csv", "npy", "npz")
ROW_HEADERS = {"scan": "ScanNum->", "time": "RetentionTime->"}


class Matrix:
    """A binned LC-MS run: intensities by m/z and by scan number or retention time.

    values   numpy float32 array of shape (m/z bins, row bins); for a conversion it is the
             engine's own buffer (column-major), handed over without a copy
    mz       the m/z axis: the value of each bin (float32)
    rows     the row axis: scan numbers or retention times in minutes (float32)
    row_axis "scan" or "time"
    record   dict: how the matrix was made and what became of every read of the input, the
             fields of the JSON record that orvanto-cli writes beside a matrix
    """

    def __init__(self, values, mz, rows, record, row_axis=None):
        self.values = values
        self.mz = mz
        self.rows = rows
        self.record = record
        if row_axis is None:
            row_axis = (record or {}).get("parameters", {}).get("row_axis", "scan")
        self.row_axis = row_axis

    @property
    def shape(self):
        return self.values.shape

    def __repr__(self):
        source = (self.record or {}).get("input", {}).get("path")
        return "<orvanto.Matrix %d m/z x %d %s rows%s>" % (
            self.values.shape[0], self.values.shape[1], self.row_axis,
            ", of %s" % source if source else "")

    def to_sparse(self):
        """The cells as a scipy.sparse CSR matrix of the same shape (m/z, rows), float32."""
        import scipy.sparse

        return scipy.sparse.csr_matrix(self.values, dtype=np.float32)

    def save(self, path, force=False):
        """Writes the matrix to path, in the format of its extension (.csv, .npy or .npz), and
        its record beside it as NAME.json: the bytes orvanto-cli process writes for the same
        matrix (the record names this program and the files written).

        force  replace existing files; without it an existing matrix or record raises
               FileExistsError and nothing is written.
        Each file is written whole to a temporary file first, then put in place."""
        path = os.fspath(path)
        extension = os.path.splitext(path)[1].lower().lstrip(".")
        if extension not in FORMATS:
            raise ValueError("path: the extension of %r is none of %s (the format is chosen "
                             "by it)" % (path, ", ".join("." + f for f in FORMATS)))
        record_path = record_name(path)
        for target in (path, record_path):
            if not force and os.path.lexists(target):
                raise FileExistsError(errno.EEXIST, "exists; pass force=True to replace it",
                                      target)
        _write_atomically(path, lambda f: WRITERS[extension](self, f))
        record = dict(self.record or {})
        record["outputs"] = {"matrix": path, "record": record_path, "picture": None}
        record["format"] = extension
        record["grid"] = record.get("grid")
        record.pop("axes", None)
        if extension != "csv":
            # The binary files hold no axes of their own (.npy) or keep them out of scipy's
            # way (.npz): their exact values are in the record too.
            record["axes"] = {"mz": _json_floats(self.mz), "rows": _json_floats(self.rows)}
        text = (json.dumps(record, indent=2, ensure_ascii=False) + "\n").encode()
        _write_atomically(record_path, lambda f: f.write(text))
        self.record = record


def record_name(path):
    """The record beside a matrix: NAME.json beside NAME.csv."""
    stem, extension = os.path.splitext(path)
    return path + ".json" if extension == ".json" else stem + ".json"


def _write_atomically(path, write):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".orvanto-")
    try:
        with os.fdopen(handle, "wb") as f:
            write(f)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _json_floats(values):
    """Each float32 as its shortest text read back as a double, null when not finite: the
    numbers of the command line's records."""
    return [float(np.format_float_positional(v, unique=True, trim="-"))
            if np.isfinite(v) else None for v in np.asarray(values, dtype=np.float32)]


def npy_header(descr, shape):
    """A .npy header, format 1.0, C order, padded so that the elements start on a 64-byte
    boundary, as numpy writes it."""
    if len(shape) == 1:
        text_shape = "(%d,)" % shape[0]
    else:
        text_shape = "(" + ", ".join(str(n) for n in shape) + ")"
    header = "{'descr': '%s', 'fortran_order': False, 'shape': %s, }" % (descr, text_shape)
    padded = (10 + len(header) + 1 + 63) // 64 * 64
    header += " " * (padded - 10 - len(header) - 1) + "\n"
    return b"\x93NUMPY\x01\x00" + len(header).to_bytes(2, "little") + header.encode("latin-1")


def _array_bytes(descr, array):
    array = np.ascontiguousarray(array, dtype=np.dtype(descr))
    return npy_header(descr, array.shape) + array.tobytes()


def _write_npy(matrix, f):
    f.write(npy_header("<f4", matrix.values.shape))
    # A block of m/z lines at a time: the engine's buffer is column-major.
    values = matrix.values
    for start in range(0, values.shape[0], 4096):
        f.write(np.ascontiguousarray(values[start:start + 4096], dtype="<f4").tobytes())


def _write_npz(matrix, f):
    import scipy.sparse

    sparse = scipy.sparse.csr_matrix(matrix.values, dtype=np.float32)
    sparse.sort_indices()
    nMz, nRows = matrix.values.shape
    index = "<i4" if nMz * nRows <= 2**31 - 1 else "<i8"
    members = [
        ("format.npy", npy_header("|S3", ()) + b"csr"),
        ("shape.npy", _array_bytes("<i8", np.array([nMz, nRows]))),
        ("data.npy", _array_bytes("<f4", sparse.data)),
        ("indices.npy", _array_bytes(index, sparse.indices)),
        ("indptr.npy", _array_bytes(index, sparse.indptr)),
        ("mz.npy", _array_bytes("<f4", matrix.mz)),
        (matrix.row_axis + ".npy", _array_bytes("<f4", matrix.rows)),
    ]
    with zipfile.ZipFile(f, "w", zipfile.ZIP_STORED) as archive:
        for name, data in members:
            # Dated 1980-01-01 00:00, as numpy dates them: the same grid, the same bytes.
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED
            _as_libzip_writes(info)
            archive.writestr(info, data)


def _as_libzip_writes(info):
    """The header fields that the engine's zip library writes for a stored member."""
    info.create_system = 3  # Unix
    info.create_version = 20
    info.extract_version = 20
    info.external_attr = 0o100666 << 16


def _write_csv(matrix, f):
    # "%f" of each float widened to double: six decimals, correctly rounded, as the engine.
    header = ROW_HEADERS[matrix.row_axis] + "".join(",%f" % v for v in matrix.rows.tolist())
    f.write(header.encode())
    mz = matrix.mz.tolist()
    lines = []
    for j, line in enumerate(matrix.values):
        lines.append("\n%f" % mz[j] + "".join(",%f" % v for v in line.tolist()))
        if len(lines) == 256:
            f.write("".join(lines).encode())
            lines = []
    f.write(("".join(lines) + "\n").encode())


WRITERS = {"csv": _write_csv, "npy": _write_npy, "npz": _write_npz}


def load(path):
    """Reads a matrix that Orvanto wrote (.csv, .npy or .npz) with the record beside it
    (NAME.json), into a Matrix. A .npy holds no axes: they come from its record, and without
    one .mz and .rows are None. A .csv holds its numbers with six decimals only.
    Raises FileNotFoundError for a missing matrix, ValueError for a file Orvanto did not
    write."""
    path = os.fspath(path)
    extension = os.path.splitext(path)[1].lower().lstrip(".")
    if extension not in FORMATS:
        raise ValueError("path: the extension of %r is none of %s" %
                         (path, ", ".join("." + f for f in FORMATS)))
    record = None
    record_path = record_name(path)
    if os.path.exists(record_path):
        with open(record_path, encoding="utf-8") as f:
            record = json.load(f)
    if extension == "npy":
        values = np.load(path)
        if values.dtype != np.float32 or values.ndim != 2:
            raise ValueError("%s: not a matrix of Orvanto (a 2-D float32 array)" % path)
        axes = (record or {}).get("axes")
        mz = np.array(axes["mz"], dtype=np.float32) if axes else None
        rows = np.array(axes["rows"], dtype=np.float32) if axes else None
        return Matrix(values, mz, rows, record)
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
