#!/usr/bin/env bash
# A study at scale: RUNS runs made from BSA1 (shifted in time, new names) through the workflow
# on 2 cores into sparse matrices (.npz) and the sparse study file; then the study file's size
# dense (each filter) and sparse against the .npy stack, the peak memory of an append to a
# large study and to an empty one, and the time h5py takes to read one run back.
#
#   bench/study_bench.sh            # 200 runs, m/z in 0.01 Da bins, 400 time rows
#   RUNS=50 DENSE_RUNS=10 bench/study_bench.sh
#
# Dense study files of every run would take RUNS x 80 MB per filter: they are written for the
# first DENSE_RUNS runs (default 20) and their size per run is what grows with the study.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-200}
dense_runs=${DENSE_RUNS:-20}
python=/usr/bin/python3
cli=$PWD/build/cli/orvanto-cli
source_run=${BSA:-../shared/data/BSA1.mzML}
data=$PWD/bench/data/study-runs-$runs
out=$PWD/bench/out/study-$runs
[[ -x $cli ]] || { echo "study_bench: build first (scripts/setup.sh)" >&2; exit 1; }
[[ -f $source_run ]] || { echo "study_bench: $source_run is missing" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"

$python bench/make_study_runs.py "$source_run" "$data" --runs "$runs"

# The workflow, timed whole: grid, every run's matrix, the study file.
start=$(date +%s.%N)
snakemake -q -s workflow/Snakefile --cores 2 --directory "$out" --config runs="$data" \
    cli="$cli" format=npz mz=0:1:0.01da axis=time rows=0:1:400 >"$out/snakemake.log" 2>&1
end=$(date +%s.%N)
$python - "$start" "$end" "$runs" <<'EOF'
import sys
start, end, runs = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print("workflow: %d runs in %.0f s on 2 cores: %.1f runs per minute"
      % (runs, end - start, runs / (end - start) * 60))
EOF

matrices=("$out"/results/matrices/*.npz)
first=("${matrices[@]:0:$dense_runs}")
for filter in none gzip shuffle-gzip; do
    /usr/bin/time -f "stack dense $filter of $dense_runs runs: %e s, peak %M KB" \
        "$cli" stack -q --compression "$filter" -o "$out/dense-$filter.h5" "${first[@]}"
done
/usr/bin/time -f "stack sparse shuffle-gzip of $runs runs: %e s, peak %M KB" \
    "$cli" stack -q --sparse -o "$out/sparse-again.h5" "${matrices[@]}"
/usr/bin/time -f "stack sparse gzip of $runs runs: %e s, peak %M KB" \
    "$cli" stack -q --sparse --compression gzip -o "$out/sparse-gzip.h5" "${matrices[@]}"

# An append: one more run (a new name) to the study of every run, and to an empty study.
cp "$data/study_$(printf "%0${#runs}d" 1).mzML" "$out/appended.mzML"
for study in sparse dense; do
    for into in large empty; do
        target=$out/append-$study-$into.h5
        flags=()
        [[ $study == sparse ]] && flags=(--sparse)
        if [[ $into == large ]]; then
            if [[ $study == sparse ]]; then cp "$out/results/study.h5" "$target";
            else cp "$out/dense-shuffle-gzip.h5" "$target"; fi
        fi
        /usr/bin/time -f "append to $study study ($into): %e s, peak %M KB" \
            "$cli" process -q "${flags[@]}" --grid "$out/results/grid.json" --study "$target" \
            "$out/appended.mzML"
    done
done
/usr/bin/time -f "process to .npz (no study), the same run: %e s, peak %M KB" \
    "$cli" process -q --grid "$out/results/grid.json" -o "$out/appended.npz" "$out/appended.mzML"

$python - "$out" "$runs" "$dense_runs" <<'EOF'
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
for name in ("none", "gzip", "shuffle-gzip"):
    with h5py.File(os.path.join(out, "dense-%s.h5" % name), "r") as f:
        print("h5py: one run of the dense study, %s: %.1f ms"
              % (name, timed(lambda i: f["matrices"][i], min(15, dense_runs))))
        for i, run in enumerate(f["runs/name"].asstr()[:]):
            own = sp.load_npz(os.path.join(out, "results", "matrices", run + ".npz"))
            assert np.array_equal(f["matrices"][i], own.toarray()), run
print("h5py: the dense studies' runs equal their own .npz")
EOF
