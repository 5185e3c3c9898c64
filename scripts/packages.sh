#!/usr/bin/env bash
# Prints the packages of the named sections of scripts/packages.txt (programs, tests), one a
# line, in the file's order; with no section, every package.
#
#   scripts/packages.sh [SECTION...]
set -euo pipefail
list="$(dirname "$0")/packages.txt"
awk -v wanted=" $* " '
    { sub(/#.*/, ""); gsub(/[ \t]+/, " "); sub(/^ /, ""); sub(/ $/, "") }
    /^\[[a-z]+\]$/ { section = substr($0, 2, length($0) - 2); known[section] = 1; next }
    $0 == "" { next }
    wanted == "  " || index(wanted, " " section " ") { print }
    END {
        n = split(wanted, asked, " ")
        for (i = 1; i <= n; i++)
            if (!(asked[i] in known)) { print "packages: no section [" asked[i] "]" > "/dev/stderr"; exit 2 }
    }' "$list"
