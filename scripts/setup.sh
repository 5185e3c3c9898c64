#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing, then configures and
# builds Orvanto in build/. Safe to run again: quick when all is in place.
#
#   scripts/setup.sh             everything: the programs, the tests, the benchmarks, the tools
#   scripts/setup.sh --programs  the programs only (orvanto, orvanto-cli and its picture
#                                module), with the packages they need; a build/ configured
#                                before keeps its tests
set -euo pipefail
cd "$(dirname "$0")/.."

programs=0
case "${1-}" in
    --programs) programs=1 ;;
    '') ;;
    *)
        echo "usage: scripts/setup.sh [--programs]" >&2
        exit 2
        ;;
esac

if ((programs)); then
    mapfile -t packages < <(scripts/packages.sh programs)
else
    mapfile -t packages < <(scripts/packages.sh programs tests)
fi
scripts/install-packages.sh "${packages[@]}"

if ((programs)); then
    # A fresh build/ leaves out the tests and what only they need; one that scripts/test.sh
    # configured keeps them, and only the programs are brought up to date.
    testing=()
    [ -f build/CMakeCache.txt ] || testing=(-DBUILD_TESTING=OFF)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
    cmake --build build -j "$(nproc)" --target orvanto orvanto-cli
    exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The dialog's tests check that numbers keep their '.' under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "setup: making the de_DE.UTF-8 locale"
    "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)"
