#!/usr/bin/env bash
# Takes the README's pictures of the desktop program: builds it (scripts/setup.sh), then,
# on a virtual display (Xvfb), shows the main dialog and the About box as the program does,
# and the sample's matrix (by retention time) in the matrix window, zoomed, with its
# profiles, and saves them as PNGs in docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
out="$PWD/docs/screenshots"
mkdir -p "$out"
cd samples
matrix_dir="$(mktemp -d)"
trap 'rm -rf "$matrix_dir"' EXIT
../build/cli/orvanto-cli process -q --axis time -o "$matrix_dir/testdata.csv" testdata.txt
XDG_RUNTIME_DIR="$(mktemp -d)" xvfb-run -a -s "-screen 0 1280x1024x24" \
    ../build/ui/orvanto-screenshot "$out" "$matrix_dir/testdata.csv"
