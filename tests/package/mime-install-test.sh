#!/usr/bin/env bash
# `cmake --install` of the desktop program puts the MIME file where shared-mime-info reads it,
# declaring every type that the desktop entry opens; update-mime-database then knows an
# .mzML file by its name.
#
#   mime-install-test.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "mime: $*" >&2
    exit 1
}

cmake --install "$build" --component desktop --prefix "$prefix" >/dev/null
mime=$prefix/share/mime/packages/orvanto.xml
entry=$prefix/share/applications/orvanto.desktop
[ -f "$mime" ] || fail "cmake --install put no $mime"
for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    grep -q "<mime-type type=\"$type\">" "$mime" || fail "$type is opened by the entry but not declared"
done
update-mime-database "$prefix/share/mime" 2>/dev/null
# Globs are kept in lower case: they match names of any case.
grep -qx 'application/x-mzml:\*\.mzml' "$prefix/share/mime/globs" ||
    fail "the database made from $mime does not know *.mzML"
grep -qx 'application/x-mzxml:\*\.mzxml' "$prefix/share/mime/globs" ||
    fail "the database made from $mime does not know *.mzXML"
echo "mime: $mime installed and read"
