#!/usr/bin/env bash
# Builds the programs only (scripts/setup.sh --programs: no tests, benchmarks or tools) and
# starts the desktop program in samples/, so that its first file chooser offers the bundled
# run, testdata.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --programs
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display to open the dialog on; convert the sample on the command line instead: build/cli/orvanto-cli process samples/testdata.txt"
    exit 0
fi
cd samples
exec ../build/ui/orvanto
