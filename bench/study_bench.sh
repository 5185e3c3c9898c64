#!/usr/bin/env bash
# A study at scale: RUNS runs made from BSA1 (shifted in time, new names) through the workflow
# on 2 cores into sparse matrices (.npz) and the sparse study file; then the study file's size
# dense (each filter) and sparse against the .npy stack, the peak memory of an append to a
# large study and to an empty one, and the time h5py takes to read one run back.
#
#   bench/study_bench.sh            # 200 runs, m/z in 0.01 Da bins, 400 time rows
#   RUNS=50 DENSE_RUNS=10 bench/study_bench.sh
#
# Dense study files without a filter would take RUNS x 80 MB: each filter is written for the
# first DENSE_RUNS runs (default 20), whose size per run is what grows with the study, and
# the default dense filter (gzip) for every run as well.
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
/usr/bin/time -f "stack dense gzip of $runs runs: %e s, peak %M KB" \
    "$cli" stack -q -o "$out/dense-all.h5" "${matrices[@]}"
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
# An append to the study of every run whose last append was cut short: the study is made
# anew from its runs first.
cp "$out/results/study.h5" "$out/append-cut-short.h5"
$python -c 'import h5py, sys; h5py.File(sys.argv[1], "r+").attrs["appending"] = 1' \
    "$out/append-cut-short.h5"
/usr/bin/time -f "append to sparse study after an append cut short: %e s, peak %M KB" \
    "$cli" process -q --sparse --grid "$out/results/grid.json" --study \
    "$out/append-cut-short.h5" "$out/appended.mzML"
/usr/bin/time -f "process to .npz (no study), the same run: %e s, peak %M KB" \
    "$cli" process -q --grid "$out/results/grid.json" -o "$out/appended.npz" "$out/appended.mzML"

$python bench/study_read.py "$out" "$runs" "$dense_runs"
