#!/usr/bin/env bash
# Ion mobility's cost: a 1 GB run of frames with mobility arrays against the same run without
# them (bench/make_mobility_run.py), alternating round by round, each converted with
# /usr/bin/time: the plain run into an m/z by time matrix, the frames run into the same
# matrix (mobility summed over), an m/z by mobility map and an m/z by time by mobility cube.
# Prints each command's median wall time, MB/s and peak memory, and the grid's size beside.
#
#   bench/mobility_bench.sh [--rounds N] [--megabytes MB]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
megabytes=1024
while (($#)); do
    case "$1" in
        --rounds) rounds=$2; shift ;;
        --megabytes) megabytes=$2; shift ;;
        *) echo "usage: bench/mobility_bench.sh [--rounds N] [--megabytes MB]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh >/dev/null
scripts/install-packages.sh time
cli=build/cli/orvanto-cli
mkdir -p bench/data bench/out
frames=bench/data/frames-${megabytes}mb.mzML
plain=bench/data/plain-${megabytes}mb.mzML
[ -s "$frames" ] || /usr/bin/python3 bench/make_mobility_run.py "$frames" --megabytes "$megabytes"
[ -s "$plain" ] || /usr/bin/python3 bench/make_mobility_run.py "$plain" --megabytes "$megabytes" --no-mobility

# name, input, options; the grids: 1600 x 600 (3.7 MiB), 1600 x 200, 1600 x 60 x 50 (18 MiB)
declare -a names=(plain frames-summed frames-map frames-cube)
declare -A inputs=([plain]=$plain [frames-summed]=$frames [frames-map]=$frames [frames-cube]=$frames)
declare -A options=(
    [plain]="--axis time --time 0:2:600"
    [frames-summed]="--axis time --time 0:2:600"
    [frames-map]="--axis mobility --mobility 0.6:1.6:200"
    [frames-cube]="--axis time --time 0:2:60 --mobility 0.6:1.6:50"
)
declare -A walls peaks
for ((round = 0; round < rounds; round++)); do
    for name in "${names[@]}"; do
        # shellcheck disable=SC2086
        /usr/bin/time -f "%e %M" -o bench/out/time.txt "$cli" process -q --force --no-record \
            --mz 100:1700:1600 --agg sum ${options[$name]} -o bench/out/mobility.npy "${inputs[$name]}" 2>/dev/null
        read -r wall peak <bench/out/time.txt
        walls[$name]+="$wall "
        peaks[$name]+="$peak "
    done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-14s %10s %8s %16s\n' command "median s" "MB/s" "peak memory MiB"
for name in "${names[@]}"; do
    wall=$(echo "${walls[$name]}" | median)
    peak=$(echo "${peaks[$name]}" | median)
    bytes=$(stat -L -c %s "${inputs[$name]}")
    awk -v n="$name" -v w="$wall" -v b="$bytes" -v p="$peak" \
        'BEGIN {printf "%-14s %10.3f %8.0f %16.1f\n", n, w, b / w / 1e6, p / 1024}'
done
