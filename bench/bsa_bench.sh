#!/usr/bin/env bash
# Times orvanto-cli on a 1 GB mzML run made from a real one (BSA1.mzML, an LTQ Orbitrap XL
# run, repeated with new scan numbers and shifted times by bench/make_bsa_run.py), in three
# forms: plain, zlib arrays, and the plain run gzip-compressed; side by side, round by round,
# with the floors of reading the file (cat, grep -c '<spectrum ') and OpenMS's ImageCreator
# (Debian package topp) on the same grid. Prints medians, MB/s and ratios, and the peak memory
# of each orvanto-cli run.
#
#   bench/bsa_bench.sh [--rounds N] [--source PATH] [--no-openms]
#
# The source defaults to ../shared/data/BSA1.mzML (never copied into the repository); without
# it the script says so and stops. The runs go to bench/data/ (about 2.4 GB), outputs to
# bench/out/. BENCH_BUILD=folder measures an existing build there instead of setting up build/;
# BENCH_BASE=folder also times another build (today's main, say) on the three forms in the same
# rounds, and prints the ratios of the pairs.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
source=../shared/data/BSA1.mzML
openms=1
while (($#)); do
    case "$1" in
        --rounds) rounds=$2; shift ;;
        --source) source=$2; shift ;;
        --no-openms) openms=0 ;;
        *) echo "usage: bench/bsa_bench.sh [--rounds N] [--source PATH] [--no-openms]" >&2; exit 2 ;;
    esac
    shift
done
if [ ! -s "$source" ]; then
    echo "bsa_bench: no $source: nothing to measure" >&2
    exit 0
fi

# BENCH_BUILD: a build folder of one's own, already built (no setup run).
build=${BENCH_BUILD:-build}
[ -n "${BENCH_BUILD:-}" ] || scripts/setup.sh >/dev/null
((openms)) && scripts/install-packages.sh topp time

cli=$build/cli/orvanto-cli
mkdir -p bench/data bench/out
plain=bench/data/bsa-1gb.mzML
zlib=bench/data/bsa-1gb-zlib.mzML
gz=bench/data/bsa-1gb.mzML.gz
[ -s "$plain" ] || /usr/bin/python3 bench/make_bsa_run.py "$source" "$plain" --repeats 76
[ -s "$zlib" ] || /usr/bin/python3 bench/make_bsa_run.py "$source" "$zlib" --repeats 76 --zlib
[ -s "$gz" ] || gzip -6 -c "$plain" >"$gz"

now() { date +%s%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# One command's wall time in microseconds, processor time in seconds and peak resident memory
# in KiB, into $us, $cpu, $kib; its output to $out.
measure()
{
    local start end
    start=$(now)
    /usr/bin/time -f '%M %U %S' -o bench/out/usage "$@" >"$out" 2>bench/out/stderr || {
        cat bench/out/stderr >&2
        exit 1
    }
    end=$(now)
    us=$(((end - start) / 1000))
    read -r kib user system <bench/out/usage
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {print u + s}')
}

# Warm the page cache: the floors and the programs read the same cached bytes.
cat "$plain" "$zlib" "$gz" >/dev/null

grid=(--axis time --mz 300:2000:1701 --time 0:3000:1000)
declare -A commands=(
    [cat]="cat $plain"
    [grep]="grep -c <spectrum\\  $plain"
    [plain]="$cli process -q --force ${grid[*]} -o bench/out/bsa-plain.csv $plain"
    [dimension]="$cli dimension -q $plain"
    [zlib]="$cli process -q --force ${grid[*]} -o bench/out/bsa-zlib.csv $zlib"
    [gz]="$cli process -q --force ${grid[*]} -o bench/out/bsa-gz.csv $gz"
)
order=(cat grep plain dimension zlib gz)
base=${BENCH_BASE:-}
if [ -n "$base" ]; then
    for form in plain zlib gz; do
        commands[$form-base]="${commands[$form]/$cli/$base/cli/orvanto-cli}"
        commands[$form-base]="${commands[$form-base]/bsa-$form.csv/bsa-$form-base.csv}"
    done
    order=(cat grep plain plain-base dimension zlib zlib-base gz gz-base)
fi
if ((openms)); then
    # ImageCreator's retention times are seconds: 0 to 3000 minutes.
    commands[imagecreator]="ImageCreator -in $plain -out bench/out/bsa-imagecreator.png -width 1701 -height 1000 -mz 300:2000 -rt 0:180000"
    order+=(imagecreator)
fi
declare -A times cpus kibs
for ((round = 1; round <= rounds; ++round)); do
    for name in "${order[@]}"; do
        # Output to a file: GNU grep stops at the first match when it writes to /dev/null.
        out=/dev/null
        if [ "$name" = grep ]; then
            out=bench/out/grep-count
            measure grep -c '<spectrum ' "$plain"
        else
            # shellcheck disable=SC2086
            measure ${commands[$name]}
        fi
        times[$name]+="$us "
        cpus[$name]+="$cpu "
        kibs[$name]=$kib
    done
done
cmp -s bench/out/bsa-plain.csv bench/out/bsa-zlib.csv && cmp -s bench/out/bsa-plain.csv bench/out/bsa-gz.csv ||
    echo "bsa_bench: the three forms gave different matrices" >&2

printf '\n%s, %s, %s cores, %s; load average %s; medians of %d rounds, programs alternating\n\n' \
    "$(date -u +%Y-%m-%d)" "$(uname -m)" "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$rounds"
printf '| what | input MB | wall s | MB/s | CPU s | peak MiB |\n|---|---:|---:|---:|---:|---:|\n'
declare -A medians
for name in "${order[@]}"; do
    case "$name" in zlib*) file=$zlib ;; gz*) file=$gz ;; *) file=$plain ;; esac
    wall=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
    medians[$name]=$wall
    awk -v n="$name" -v b="$(stat -L -c %s "$file")" -v inflated="$(stat -L -c %s "$plain")" -v us="$wall" \
        -v c="$(tr ' ' '\n' <<<"${cpus[$name]}" | grep . | median)" -v k="${kibs[$name]}" \
        'BEGIN {mb = (n ~ /^gz/ ? inflated : b) / 1e6;
                printf "| %s | %.0f | %.3f | %.0f | %.2f | %.1f |\n", n, b / 1e6, us / 1e6, mb / (us / 1e6), c, k / 1024}'
done
printf '\nMB/s of the gzip run: its inflated megabytes per second.\n'
ratio() { awk -v a="${medians[$1]}" -v b="${medians[$2]}" 'BEGIN {printf "%.2f", a / b}'; }
printf 'plain run against grep -c: %sx its time\n' "$(ratio plain grep)"
printf 'dimension pass against process: %sx its time\n' "$(ratio dimension plain)"
for form in plain zlib gz; do
    printf '%s: processor time %sx the wall time' "$form" \
        "$(awk -v c="$(tr ' ' '\n' <<<"${cpus[$form]}" | grep . | median)" -v w="${medians[$form]}" \
            'BEGIN {printf "%.2f", c / (w / 1e6)}')"
    if [ -n "$base" ]; then
        # The median of the rounds' ratios: each pair ran in the same minute.
        printf '; against the other build %sx its time' "$(paste -d' ' \
            <(tr ' ' '\n' <<<"${times[$form]}" | grep .) \
            <(tr ' ' '\n' <<<"${times[$form-base]}" | grep .) |
            awk '{print $1 / $2}' | median | xargs printf '%.2f')"
        cmp -s "bench/out/bsa-$form.csv" "bench/out/bsa-$form-base.csv" ||
            printf ' (the matrices differ)'
    fi
    printf '\n'
done
if ((openms)); then
    printf 'ImageCreator against orvanto-cli on the plain run: %sx its time\n' "$(ratio imagecreator plain)"
fi
