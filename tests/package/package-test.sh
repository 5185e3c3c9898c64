#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from this build, checked by lintian and
# the AppStream and desktop-entry validators, unpacked into a scratch root, and the unpacked
# orvanto-cli run on the sample with a picture (which it draws with the unpacked module): the
# matrix and the picture must be the build's own. The manual pages must render without
# warnings and orvanto-cli(1) name every option that the program's help names; the
# completion must be found where bash-completion looks for it.
#
#   package-test.sh BUILD-DIR SOURCE-DIR VERSION LIBDIR
set -euo pipefail
build=$1
source=$2
version=$3
libdir=$4
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "package: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(echo "$work"/orvanto_*.deb)
[ -f "$deb" ] || fail "no package in $work"
echo "package: $deb"

dpkg-deb -c "$deb" | awk '{ print $6 }' | tee "$work/contents"
for file in usr/bin/orvanto usr/bin/orvanto-cli "usr/$libdir/orvanto/orvanto-cli-pictures.so" \
    usr/share/man/man1/orvanto.1.gz usr/share/man/man1/orvanto-cli.1.gz \
    usr/share/bash-completion/completions/orvanto-cli usr/share/applications/orvanto.desktop \
    usr/share/doc/orvanto/copyright usr/share/doc/orvanto/changelog.gz; do
    grep -qx "\./$file" "$work/contents" || fail "$file is not in the package"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$work/contents" ||
    fail "no metainfo file in the package"

dpkg-deb -f "$deb" Package Version Depends Recommends && echo
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6gui6 libqt6widgets6 libexpat1 zlib1g; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library"
done

# Errors fail; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' ||
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found errors"

root=$work/root
dpkg -x "$deb" "$root"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root/usr/share/applications/orvanto.desktop"

for page in orvanto orvanto-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
done
page=$(LC_ALL=C.UTF-8 MANWIDTH=400 man --nh --nj -l "$root/usr/share/man/man1/orvanto-cli.1.gz")
cli=$root/usr/bin/orvanto-cli
# The program's own options under OPTIONS, each command's in its part of COMMANDS.
for command in '' $("$cli" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    part=$(awk -v heading="${command:+   orvanto-cli $command }" '
        heading == "" && /^OPTIONS$/ || heading != "" && index($0, heading) == 1 { on = 1; next }
        /^[A-Z]/ || /^   [^ ]/ { on = 0 }
        on' <<<"$page")
    [ -n "$part" ] || fail "orvanto-cli(1) has no part for '${command:-orvanto-cli}'"
    # shellcheck disable=SC2086 # no command: the program's own help
    for option in $("$cli" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" <<<"$part" || fail "orvanto-cli(1) lacks ${command:-orvanto-cli} $option"
    done
done

bash -c 'source /usr/share/bash-completion/bash_completion
         XDG_DATA_DIRS=$1/usr/share __load_completion orvanto-cli && complete -p orvanto-cli' \
    - "$root" | grep -q _orvanto_cli || fail "bash-completion does not find the completion"

[ "$("$cli" --version)" = "orvanto-cli $version" ] || fail "orvanto-cli --version: $("$cli" --version)"
sample=$source/samples/testdata.txt
"$cli" process -q -o "$work/installed.csv" --png "$work/installed.png" "$sample"
"$build/cli/orvanto-cli" process -q -o "$work/built.csv" --png "$work/built.png" "$sample"
cmp "$work/installed.csv" "$work/built.csv"
cmp "$work/installed.png" "$work/built.png"
echo "package: 1 passed, 0 failed"
