#!/usr/bin/env bash
# Takes the README's pictures of the desktop program: builds it (scripts/setup.sh), then,
# on a virtual display (Xvfb), shows the main dialog and the About box as the program does
# and saves both as PNGs in docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
out="$PWD/docs/screenshots"
mkdir -p "$out"
cd samples
XDG_RUNTIME_DIR="$(mktemp -d)" xvfb-run -a -s "-screen 0 1024x768x24" \
    ../build/ui/orvanto-screenshot "$out"
