#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 45) on a corpus seeded from tests/fuzz/seeds.
# Needs a build with -DORVANTO_FUZZ=ON in BUILD (default build-fuzz). Crashes land in
# BUILD/crashes/; turn each into a fixture of the engine tests once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-45}
build=${2:-build-fuzz}
mkdir -p "$build/crashes"
for target in FuzzLineReader FuzzDimension FuzzProcess FuzzRunSource; do
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    for seed in tests/fuzz/seeds/*; do
        if [ "$target" = FuzzProcess ]; then
            # The process target takes its grid from 12 leading bytes.
            { printf '\x28\x00\x0a\x0a\x01\x05\x46\x01\x7f\x00\x4e\x01'; cat "$seed"; } > "$corpus/$(basename "$seed")"
        else
            cp "$seed" "$corpus/"
        fi
    done
    echo "fuzz: $target for ${seconds}s"
    # The run reader also meets inputs of a megabyte (and far more through its repeat recipe).
    max_len=()
    [ "$target" = FuzzRunSource ] && max_len=(-max_len=1048576)
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 "${max_len[@]}" \
        -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 "$corpus" 2>&1 |
        grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' || true
    if ls "$build/crashes/$target-"* >/dev/null 2>&1; then
        echo "fuzz: $target found a crash: $(ls "$build/crashes/$target-"*)"
        exit 1
    fi
done
