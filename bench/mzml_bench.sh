#!/usr/bin/env bash
# Times `orvanto-cli process` side by side with OpenMS's ImageCreator (Debian package topp) on
# an Orbitrap-like mzML run of about 14 MB, at the same grid sizes, alternating the two round
# by round, and prints a table of medians; then the peak memory of orvanto-cli on that run and
# on a synthetic run of about 1 GB, which must be the same.
#
#   bench/mzml_bench.sh [--rounds N] [--no-large] [--openms-large]
#
# The runs are made by tests/fixtures/make_ms_fixtures.py (no real data can be downloaded
# here): an Orbitrap-like data-dependent run, a cycle every 3 s of one centroided MS1
# spectrum (64-bit m/z, 32-bit intensities, zlib) and ten MS2 spectra. They live in
# bench/data/ (the 1 GB run takes about half a minute to make), the outputs in bench/out/.
# --openms-large also has ImageCreator read the 1 GB run once, for its peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
large=1
openms_large=0
while (($#)); do
    case "$1" in
        --rounds) rounds=$2; shift ;;
        --no-large) large=0 ;;
        --openms-large) openms_large=1 ;;
        *) echo "usage: bench/mzml_bench.sh [--rounds N] [--no-large] [--openms-large]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh >/dev/null
scripts/install-packages.sh topp time

cli=build/cli/orvanto-cli
mkdir -p bench/data bench/out
run=bench/data/orbitrap-14mb.mzML
big=bench/data/orbitrap-1gb.mzML
[ -s "$run" ] || python3 tests/fixtures/make_ms_fixtures.py --orbitrap "$run" --megabytes 14
if ((large)); then
    [ -s "$big" ] || python3 tests/fixtures/make_ms_fixtures.py --orbitrap "$big" --megabytes 1024
fi

now() { date +%s%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# One command's wall time in microseconds, processor time (user + system) in seconds and peak
# resident memory in KiB, into $us, $cpu, $kib. The processor time is the fairer figure on a
# machine that other work keeps busy.
measure()
{
    local start end
    start=$(now)
    /usr/bin/time -f '%M %U %S' -o bench/out/usage "$@" >/dev/null 2>bench/out/stderr || {
        cat bench/out/stderr >&2
        exit 1
    }
    end=$(now)
    us=$(((end - start) / 1000))
    read -r kib user system <bench/out/usage
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')
}

printf '\n%s, %s, %s cores, %s; %s; ImageCreator %s\n' "$(date -u +%Y-%m-%d)" "$(uname -m)" \
    "$(nproc)" "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(dpkg-query -W -f='${Version}' topp)"

# The run's ranges: m/z and retention time (minutes for Orvanto, seconds for ImageCreator).
read -r mz_start mz_end time_start time_end < <($cli dimension --json -q "$run" |
    python3 -c 'import json, sys; d = json.loads(sys.stdin.readline())
print(d["mz_start"], d["mz_end"], d["time_start"], d["time_end"])')
seconds() { awk -v m="$1" 'BEGIN {printf "%.4f", m * 60}'; }

printf '\n%s: %.1f MB; m/z %s to %s, retention time %s to %s min; medians of %d rounds, the two\n' \
    "$run" "$(bc -l <<<"$(stat -c %s "$run") / 1000000")" "$mz_start" "$mz_end" "$time_start" \
    "$time_end" "$rounds"
printf 'programs alternating; rows by retention time\n\n'
printf '| grid (m/z x time) | orvanto-cli process s | ImageCreator s | ratio | orvanto-cli CPU s | ImageCreator CPU s | CPU ratio | orvanto-cli MiB | ImageCreator MiB |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
for grid in 1450x160 1024x1024; do
    mz_bins=${grid%x*}
    time_bins=${grid#*x}
    ours=("$cli" process -q --force --axis time --mz "$mz_start:$mz_end:$mz_bins"
        --time "$time_start:$time_end:$time_bins" -o bench/out/orvanto.csv "$run")
    theirs=(ImageCreator -in "$run" -out bench/out/imagecreator.png -width "$mz_bins"
        -height "$time_bins" -mz "$mz_start:$mz_end" -rt "$(seconds "$time_start"):$(seconds "$time_end")")
    ours_times=() theirs_times=() ours_cpu=() theirs_cpu=()
    for ((round = 1; round <= rounds; ++round)); do
        measure "${ours[@]}"
        ours_times+=("$us") ours_cpu+=("$cpu")
        ours_kib=$kib
        measure "${theirs[@]}"
        theirs_times+=("$us") theirs_cpu+=("$cpu")
        theirs_kib=$kib
    done
    awk -v g="$mz_bins x $time_bins" \
        -v a="$(printf '%s\n' "${ours_times[@]}" | median)" -v b="$(printf '%s\n' "${theirs_times[@]}" | median)" \
        -v ca="$(printf '%s\n' "${ours_cpu[@]}" | median)" -v cb="$(printf '%s\n' "${theirs_cpu[@]}" | median)" \
        -v ka="$ours_kib" -v kb="$theirs_kib" \
        'BEGIN {printf "| %s | %.3f | %.3f | %.1fx | %.2f | %.2f | %.1fx | %.0f | %.0f |\n",
                g, a / 1e6, b / 1e6, b / a, ca, cb, (ca > 0 ? cb / ca : 0), ka / 1024, kb / 1024}'
done
printf '\nratio: ImageCreator time / orvanto-cli time (higher: orvanto-cli faster)\n'

if ((large)); then
    printf '\nPeak memory of orvanto-cli process (rows by time, 1450 x 160) by input size:\n\n'
    printf '| input | size MB | wall s | peak memory MiB |\n|---|---:|---:|---:|\n'
    for file in "$run" "$big"; do
        measure "$cli" process -q --force --axis time --mz "$mz_start:$mz_end:1450" \
            --time "$time_start:$time_end:160" -o bench/out/orvanto-memory.csv "$file"
        awk -v f="$file" -v b="$(stat -c %s "$file")" -v us="$us" -v k="$kib" \
            'BEGIN {printf "| %s | %.0f | %.2f | %.1f |\n", f, b / 1e6, us / 1e6, k / 1024}'
    done
    if ((openms_large)); then
        measure ImageCreator -in "$big" -out bench/out/imagecreator-large.png -width 1450 -height 160
        printf '| %s, ImageCreator | %.0f | %.2f | %.1f |\n' "$big" \
            "$(bc -l <<<"$(stat -c %s "$big") / 1000000")" "$(bc -l <<<"$us / 1000000")" \
            "$(bc -l <<<"$kib / 1024")"
    fi
fi
