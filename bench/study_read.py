#!/usr/bin/env python3
"""The study files that bench/study_bench.sh made, measured: their sizes against the .npy
stack, and one run read back by h5py (warm cache, median of up to 15 different runs) beside
np.load of the same run's .npy; every run checked equal to its own matrix.

    bench/study_read.py bench/out/study-200 200 20
"""
import glob, os, statistics, sys, time
import h5py, numpy as np, scipy.sparse as sp
out, runs, dense_runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
mb = lambda n: "%.1f MB" % (n / 1e6)
with h5py.File(os.path.join(out, "results", "study.h5"), "r") as f:
    mz, rows = len(f["axes/mz"]), len(f["axes/rows"])
npy_run = mz * rows * 4
print("one run: %d m/z x %d rows; its .npy %s" % (mz, rows, mb(npy_run)))
print("the .npy stack of %d runs: %s (128-byte header + runs x cells x 4)"
      % (runs, mb(128 + runs * npy_run)))
npz = sum(os.path.getsize(p) for p in glob.glob(os.path.join(out, "results/matrices/*.npz")))
print("the %d .npz matrices: %s" % (runs, mb(npz)))
for name in ("results/study.h5", "sparse-gzip.h5"):
    size = os.path.getsize(os.path.join(out, name))
    print("sparse study %s of %d runs: %s (%.3f of the .npy stack)"
          % (name, runs, mb(size), size / (runs * npy_run)))
for name in ("none", "gzip", "shuffle-gzip"):
    size = os.path.getsize(os.path.join(out, "dense-%s.h5" % name))
    print("dense study, %s, %d runs: %s; %s a run; %d runs: %s (%.3f of the .npy stack)"
          % (name, dense_runs, mb(size), mb(size / dense_runs), runs,
             mb(size / dense_runs * runs), size / dense_runs / npy_run))

# One run read back, warm cache (the file was just written), median of 15 different runs.
def timed(read, count):
    times = []
    for i in range(count):
        start = time.perf_counter()
        read(i)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3

expected = {}
with h5py.File(os.path.join(out, "results", "study.h5"), "r") as f:
    names = list(f["runs/name"].asstr()[:])
    def read_sparse(i):
        start = int(f["sparse/start"][i]); indptr = f["sparse/indptr"][i]
        end = start + int(indptr[-1])
        return sp.csr_matrix((f["sparse/data"][start:end], f["sparse/indices"][start:end],
                              indptr), shape=(mz, rows))
    print("h5py: one run of the sparse study as a scipy CSR matrix: %.1f ms"
          % timed(read_sparse, 15))
    print("h5py: one run of the sparse study, made dense: %.1f ms"
          % timed(lambda i: read_sparse(i).toarray(), 15))
    # Every run equal to its own matrix.
    for i, name in enumerate(names):
        own = sp.load_npz(os.path.join(out, "results", "matrices", name + ".npz"))
        assert (read_sparse(i) != own).nnz == 0, name
    print("h5py: all %d runs of the sparse study equal their own .npz" % len(names))
# The floor beside them: the same runs as .npy files, read whole by numpy.
floor = os.path.join(out, "npy-floor")
os.makedirs(floor, exist_ok=True)
for i, name in enumerate(names[:min(15, dense_runs)]):
    np.save(os.path.join(floor, "%d.npy" % i),
            sp.load_npz(os.path.join(out, "results", "matrices", name + ".npz")).toarray())
print("numpy: one run's .npy, np.load (the floor): %.1f ms"
      % timed(lambda i: np.load(os.path.join(floor, "%d.npy" % i)), min(15, dense_runs)))
kept = np.empty((mz, rows), dtype=np.float32)
for name in ("none", "gzip", "shuffle-gzip"):
    with h5py.File(os.path.join(out, "dense-%s.h5" % name), "r") as f:
        matrices = f["matrices"]
        print("h5py: one run of the dense study, %s: %.1f ms; into an array kept from run to "
              "run (read_direct): %.1f ms"
              % (name, timed(lambda i: matrices[i], min(15, dense_runs)),
                 timed(lambda i: matrices.read_direct(kept, np.s_[i]), min(15, dense_runs))))
        for i, run in enumerate(f["runs/name"].asstr()[:]):
            own = sp.load_npz(os.path.join(out, "results", "matrices", run + ".npz"))
            assert np.array_equal(f["matrices"][i], own.toarray()), run
print("h5py: the dense studies' runs equal their own .npz")
size = os.path.getsize(os.path.join(out, "dense-all.h5"))
print("dense study, gzip, all %d runs: %s (%.3f of the .npy stack)"
      % (runs, mb(size), size / (runs * npy_run)))
with h5py.File(os.path.join(out, "dense-all.h5"), "r") as f:
    for i, run in enumerate(f["runs/name"].asstr()[:]):
        own = sp.load_npz(os.path.join(out, "results", "matrices", run + ".npz"))
        assert np.array_equal(f["matrices"][i], own.toarray()), run
print("h5py: all %d runs of the dense gzip study equal their own matrix" % runs)
