#!/usr/bin/env bash
# Builds everything (scripts/setup.sh) and runs every test: the main build; the engine tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer; when clang is present, the
# concurrency tests under ThreadSanitizer and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# The 4 GiB file is read once, in the main build: under the sanitizers it takes minutes.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANTO_SANITIZE=ON -DORVANTO_ENGINE_ONLY=ON \
    -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E LargerThanFourGiB

if command -v clang++ >/dev/null; then
    cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANTO_SANITIZE_THREAD=ON -DORVANTO_ENGINE_ONLY=ON -DBUILD_TESTING=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target engine_tests
    TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_tests \
        --gtest_filter='Stress.*:LineReader.*:ProcessRun.*:OutputFault.*:HostileInput.FifoAsInput:HostileInput.ReadErrorHalfWay:RunFormats.*:RunHostile.*:RunSignals.*:PassingOver.*:Conversion.*'

    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANTO_FUZZ=ON >/dev/null
    cmake --build build-fuzz -j "$jobs"
    tests/fuzz/run.sh "${FUZZ_SECONDS:-45}" build-fuzz
else
    echo "test: no clang++; the ThreadSanitizer and fuzz runs are skipped"
fi
