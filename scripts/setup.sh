#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (only those missing), then
# configures and builds Orvanto in build/. Safe to run again: quick when all is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
    cmake make g++ pkg-config         # the build
    libgtest-dev libbenchmark-dev      # engine tests, micro-benchmarks
    libexpat1-dev zlib1g-dev           # mzML and mzXML runs, gzip
    libdeflate-dev                     # zlib-compressed arrays of runs, inflated whole
    libmsnumpress-dev                  # MS-Numpress arrays of runs
    python3                            # the generator of the mzML and mzXML test runs
    clang libclang-rt-14-dev           # ThreadSanitizer and libFuzzer runs
    qt6-base-dev libgl-dev             # the desktop program and its tests
    libcli11-dev nlohmann-json3-dev    # the command line and its JSON records
    libzip-dev                         # the .npz matrices
    python3-numpy python3-scipy python3-pandas # the matrices' loading tests
    snakemake                          # the cohort workflow's test
    python3-dev python3-pybind11       # the Python package orvanto
    python3-pytest                     # its tests
    python3-pymzml                     # the Python package's benchmark peer
    fonts-liberation2                  # the font of the dialog and of the matrix pictures
    locales                            # a decimal-comma locale for the dialog's tests
    xvfb xauth                         # screenshots under a virtual display
    help2man gzip                      # the manual pages
    dpkg-dev file lintian              # the Debian package: its dependencies, its checks
    appstream desktop-file-utils       # checks of the metainfo file and the desktop entry
    bash-completion man-db             # the completion's test, the manual pages' check
)

scripts/install-packages.sh "${PACKAGES[@]}"

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

# The dialog's tests check that numbers keep their '.' under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "setup: making the de_DE.UTF-8 locale"
    "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j "$(nproc)"
