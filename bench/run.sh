#!/usr/bin/env bash
# Times Orvanto side by side with the plain C conversion (fgets + sscanf + fprintf), a pandas
# script and `wc -l`, alternating the commands round by round, and prints a table of medians.
#
#   bench/run.sh [--large] [--rounds N]
#
# --large adds a ~1 GB run of 30,000 scans (generated once, about two minutes). The data
# lives in bench/data/, the matrices in bench/out/.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
large=0
while (($#)); do
    case "$1" in
        --large) large=1 ;;
        --rounds) rounds=$2; shift ;;
        *) echo "usage: bench/run.sh [--large] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh >/dev/null
scripts/install-packages.sh python3-pandas valgrind time util-linux

cli=build/cli/orvanto-cli
baseline=build/bench/orvanto-baseline
python=/usr/bin/python3 # Debian's, which has pandas
mkdir -p bench/data bench/out

make_run() # FILE SCANS
{
    [ -s "$1" ] || $python samples/make_testdata.py --scans "$2" --peaks 2000 --mz-max 2000 \
        --rt-end $(($2 / 50)) -o "$1"
}
make_run bench/data/run5.txt 160
make_run bench/data/run100.txt 3000
files=("bench/data/run100.txt:3000")
if ((large)); then
    make_run bench/data/run1g.txt 30000
    files+=("bench/data/run1g.txt:30000")
fi

now() { date +%s%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '\n%s, %s, %s cores, %s\n' "$(date -u +%Y-%m-%d)" "$(uname -m)" "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

for entry in "${files[@]}"; do
    file=${entry%%:*}
    scans=${entry##*:}
    rows=$((scans / 2))
    bytes=$(stat -c %s "$file")
    lines=$(wc -l <"$file")
    grid=(--mz=50:2000:1951 --scan=1:$scans:$rows)
    declare -A command=(
        [wc]="wc -l $file"
        [dimension]="$cli dimension $file"
        [process]="$cli process -q --force ${grid[*]} -o bench/out/ours.csv $file"
        [process-1core]="taskset -c 0 $cli process -q --force ${grid[*]} -o bench/out/ours-1core.csv $file"
        [baseline]="$baseline $file bench/out/baseline.csv 50 2000 1951 0 1 $scans $rows 1"
        [pandas]="$python bench/pandas_convert.py $file bench/out/pandas.csv 50 2000 1951 1 $scans $rows"
    )
    order=(baseline process process-1core dimension pandas wc)
    declare -A times=() memory=()
    for ((round = 1; round <= rounds; ++round)); do
        for name in "${order[@]}"; do
            # pandas on the large run takes minutes and gigabytes: once is enough there.
            if [ "$name" = pandas ] && ((scans > 3000 && round > 1)); then continue; fi
            start=$(now)
            /usr/bin/time -f %M -o bench/out/memory ${command[$name]} >/dev/null
            end=$(now)
            times[$name]+="$(((end - start) / 1000)) "
            memory[$name]=$(cat bench/out/memory)
        done
    done

    base_median=$(tr ' ' '\n' <<<"${times[baseline]}" | grep . | median)
    printf '\n%s: %.1f MB, %d lines, %d scans; grid 1951 m/z bins x %d rows; medians of %d rounds\n\n' \
        "$file" "$(bc -l <<<"$bytes / 1000000")" "$lines" "$scans" "$rows" "$rounds"
    printf '| command | median s | MB/s | ns/line | peak memory MiB | vs baseline |\n|---|---:|---:|---:|---:|---:|\n'
    for name in "${order[@]}"; do
        m=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | median)
        awk -v n="$name" -v us="$m" -v b="$bytes" -v l="$lines" -v kb="${memory[$name]}" -v base="$base_median" \
            'BEGIN {printf "| %s | %.3f | %.0f | %.1f | %.0f | %.1fx |\n", n, us / 1e6, b / us, us * 1000 / l, kb / 1024, base / us}'
    done
    for name in ours ours-1core pandas; do
        if cmp -s bench/out/baseline.csv "bench/out/$name.csv"; then verdict=identical; else verdict=DIFFERENT; fi
        echo "matrix of $name vs baseline: $verdict"
    done
    unset command times memory
done

# Instruction counts do not depend on what else the machine is doing.
small=bench/data/run5.txt
instructions=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $cli process -q --force \
    --mz=50:2000:1951 --scan=1:160:80 -o bench/out/small.csv "$small" 2>&1 |
    awk '/Collected/ {print $NF}')
printf '\ncallgrind, process on %s (%.1f MB): %s instructions\n' "$small" \
    "$(bc -l <<<"$(stat -c %s $small) / 1000000")" "$instructions"

echo
build/bench/writer_bench 15000 1951 3

echo
build/bench/format_bench 15000 1951 3
build/bench/format_bench 15000 1951 3 95
