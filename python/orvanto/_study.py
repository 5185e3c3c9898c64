"""The Study: an HDF5 study file that orvanto-cli stack or process --study wrote, read with
h5py one run at a time."""
import json
import zlib

import numpy as np

STUDY_EXTENSIONS = ("h5", "hdf5")


class Study:
    """The runs of a study file: runs x m/z x rows, read lazily, one run at a time.

    len(study), study.shape          the runs that count (run_count), (runs, m/z, rows)
    study[i], study[-1]              run i as a float32 array (m/z, rows), read then
    study[2:5], study[[0, 3]]        those runs as one array (runs, m/z, rows)
    study.run(i)                     run i as a Matrix, with its record
    study.names, study.records       each run's name, and its record (a dict, read then)
    study.mz, study.rows, study.row_axis, study.grid, study.layout ("dense" or "sparse")
    np.asarray(study)                every run at once
    Use it in a with block, or call close(), to let go of the file.
    """

    def __init__(self, path):
        import h5py

        self.path = path
        self._file = h5py.File(path, "r")
        attributes = self._file.attrs
        if _text(attributes.get("format")) != "orvanto study":
            self._file.close()
            raise ValueError("%s: not a study of Orvanto (no format attribute 'orvanto study')"
                             % path)
        self._count = int(attributes["run_count"])
        self.layout = _text(attributes["layout"])
        self.grid = json.loads(_text(attributes.get("grid", "null")))
        if self._count:
            self.mz = self._file["axes/mz"][()]
            self.rows = self._file["axes/rows"][()]
            self.row_axis = _text(self._file["axes/rows"].attrs["axis"])
            self.names = [_text(n) for n in self._file["runs/name"][:self._count]]
        else:
            self.mz = self.rows = None
            self.row_axis = None
            self.names = []

    @property
    def shape(self):
        if not self._count:
            return (0, 0, 0)
        return (self._count, len(self.mz), len(self.rows))

    def __len__(self):
        return self._count

    def __repr__(self):
        return "<orvanto.Study %d runs x %d m/z x %d %s rows, %s>" % (
            self.shape + (self.row_axis, self.layout))

    def _read(self, i):
        values = self._cells(i)
        # The writer's CRC-32 of the cells (not in files of the first version): a run that a
        # program stopped while writing took from the file reads as zeros, and is refused.
        if "runs/checksum" in self._file:
            expected = int(self._file["runs/checksum"][i])
            if zlib.crc32(np.ascontiguousarray(values, dtype="<f4")) != expected:
                raise ValueError("%s: the study is damaged (a program was stopped while it "
                                 "wrote it): run %s's cells do not match their checksum"
                                 % (self.path, self.names[i]))
        return values

    def _cells(self, i):
        if self.layout == "dense":
            return self._file["matrices"][i]
        start = int(self._file["sparse/start"][i])
        indptr = self._file["sparse/indptr"][i]
        end = start + int(indptr[-1])
        values = np.zeros((len(self.mz), len(self.rows)), dtype=np.float32)
        indices = self._file["sparse/indices"][start:end]
        data = self._file["sparse/data"][start:end]
        lines = np.repeat(np.arange(len(self.mz)), np.diff(indptr))
        values[lines, indices] = data
        return values

    def _index(self, i):
        i = int(i)
        if i < 0:
            i += self._count
        if not 0 <= i < self._count:
            raise IndexError("run %d of a study of %d runs" % (i, self._count))
        return i

    def __getitem__(self, key):
        if isinstance(key, slice):
            return self._stack(range(*key.indices(self._count)))
        if isinstance(key, (list, tuple, np.ndarray)):
            return self._stack(key)
        return self._read(self._index(key))

    def _stack(self, indices):
        runs = [self._read(self._index(i)) for i in indices]
        if not runs:
            return np.zeros((0,) + self.shape[1:], dtype=np.float32)
        return np.stack(runs)

    def __array__(self, dtype=None):
        values = self[:]
        return values if dtype is None else values.astype(dtype)

    @property
    def records(self):
        return [self.record(i) for i in range(self._count)]

    def record(self, i):
        """Run i's record: how its matrix was made, as the JSON beside a matrix holds it."""
        return json.loads(_text(self._file["runs/record"][self._index(i)]))

    def run(self, i):
        """Run i as a Matrix: its cells, the study's axes and its record."""
        from ._matrix import Matrix

        return Matrix(self[i], self.mz, self.rows, self.record(i), self.row_axis)

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def _text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value
