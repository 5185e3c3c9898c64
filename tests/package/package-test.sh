#!/usr/bin/env bash
# The Debian packages as a user gets them: made by CPack from this build (orvanto-cli,
# orvanto-cli-pictures, orvanto), each checked by lintian without a warning, with no
# maintainer scripts or configuration files, installed into and removed from a scratch dpkg
# root (which must then know nothing of them: no "rc" state); the AppStream and desktop-entry
# validators run on the unpacked files, and the unpacked orvanto-cli runs on the sample with
# a picture (which it draws with the unpacked module): the matrix and the picture must be the
# build's own. orvanto-cli's dependencies name no Qt library; the workflow is shipped, naming
# the installed program. The manual pages must render without warnings and name every option
# that the programs' help names; the completion must be found where bash-completion looks for
# it. Last, a build of the programs alone (-DBUILD_TESTING=OFF) must use nothing outside the
# packages that scripts/packages.txt lists for the programs.
#
#   package-test.sh BUILD-DIR SOURCE-DIR VERSION MODULE-DIR
set -euo pipefail
build=$1
source=$2
version=$3
moduledir=$4
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "package: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
arch=$(dpkg --print-architecture)
declare -A files=(
    [orvanto-cli]="usr/bin/orvanto-cli usr/share/man/man1/orvanto-cli.1.gz
        usr/share/bash-completion/completions/orvanto-cli usr/share/doc/orvanto-cli/copyright
        usr/share/doc/orvanto-cli/changelog.gz usr/share/orvanto/workflow/Snakefile
        usr/share/orvanto/workflow/config.yaml"
    [orvanto-cli-pictures]="usr/$moduledir/orvanto-cli-pictures.so usr/share/doc/orvanto-cli-pictures"
    [orvanto]="usr/bin/orvanto usr/share/man/man1/orvanto.1.gz usr/share/applications/orvanto.desktop
        usr/share/mime/packages/orvanto.xml
        usr/share/icons/hicolor/scalable/apps/orvanto.svg usr/share/doc/orvanto"
)
for package in orvanto-cli orvanto-cli-pictures orvanto; do
    deb=$work/${package}_${version}_$arch.deb
    [ -f "$deb" ] || fail "no package $package in $work: $(ls "$work")"
    echo "package: $deb"
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/$package.contents"
    for file in ${files[$package]}; do
        grep -qx "\./$file" "$work/$package.contents" || fail "$file is not in $package"
    done
    dpkg-deb -f "$deb" Package Version Depends Recommends Suggests && echo
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package's version is not $version"
    # Nothing to run on installing or removing, and nothing kept after a removal.
    members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | xargs)
    [ "$members" = "control md5sums" ] || fail "$package's control holds $members"
    lintian --fail-on warning --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' ||
        [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found warnings in $package"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$work/orvanto.contents" ||
    fail "no metainfo file in orvanto"

depends=$(dpkg-deb -f "$work/orvanto-cli_${version}_$arch.deb" Depends)
for library in libc6 libexpat1 zlib1g; do
    [[ $depends == *"$library "* ]] || fail "orvanto-cli's Depends lacks $library"
done
[[ $depends != *qt* ]] || fail "orvanto-cli depends on Qt: $depends"
for package in orvanto orvanto-cli-pictures; do
    depends=$(dpkg-deb -f "$work/${package}_${version}_$arch.deb" Depends)
    [[ $depends == *"orvanto-cli (= $version)"* ]] || fail "$package does not depend on orvanto-cli $version"
    [[ $depends == *libqt6gui6* ]] || fail "$package's Depends lacks libqt6gui6"
done

# Installed into a scratch dpkg database and removed again: dpkg must forget every package
# (a package with configuration files or a postrm script would stay in state "rc").
admin=$work/dpkg-root
mkdir -p "$admin/var/lib/dpkg/info" "$admin/var/lib/dpkg/updates"
touch "$admin/var/lib/dpkg/status" "$admin/var/lib/dpkg/available"
not_root=()
[ "$(id -u)" -eq 0 ] || not_root=(--force-not-root)
dpkg --root="$admin" "${not_root[@]}" --force-depends --log=/dev/null -i "$work"/*.deb >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i into a scratch root failed: $(cat "$work/dpkg.log")"
dpkg --root="$admin" "${not_root[@]}" --log=/dev/null -r orvanto orvanto-cli-pictures orvanto-cli >/dev/null
left=$(dpkg-query --admindir="$admin/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null |
    grep -v '^un ' || true)
[ -z "$left" ] || fail "removed packages are still known: $left"
left=$(cd "$admin" && find . -path ./var -prune -o ! -type d -print)
[ -z "$left" ] || fail "removing the packages left files: $left"

root=$work/root
for deb in "$work"/*.deb; do
    dpkg -x "$deb" "$root"
done
grep -qx "cli: /usr/bin/orvanto-cli" "$root/usr/share/orvanto/workflow/config.yaml" ||
    fail "the installed workflow does not name /usr/bin/orvanto-cli"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root/usr/share/applications/orvanto.desktop"
# Every type the desktop entry opens is declared by the MIME file installed beside it.
for type in $(sed -n 's/^MimeType=//p' "$root/usr/share/applications/orvanto.desktop" | tr ';' ' '); do
    grep -q "<mime-type type=\"$type\">" "$root/usr/share/mime/packages/orvanto.xml" ||
        fail "the desktop entry opens $type, which no installed MIME file declares"
done

for page in orvanto orvanto-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
done
# orvanto(1) names each option of orvanto --help.
page=$(LC_ALL=C.UTF-8 MANWIDTH=400 man --nh --nj -l "$root/usr/share/man/man1/orvanto.1.gz")
for option in $(QT_QPA_PLATFORM=offscreen "$build/ui/orvanto" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$page" || fail "orvanto(1) lacks $option"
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
    for option in $("$cli" $command --help | sed '/^Examples:$/,$d' | grep -o -- '--[a-z][a-z-]*' | sort -u); do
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

# The programs' own build, configured afresh: every program it runs and every library it
# links belongs to a package of scripts/packages.txt's [programs], to one that those depend
# on, or to an essential one. (What CMake only looks for, such as FindOpenGL's EGL and GLU,
# need not be there.)
mapfile -t programs < <("$source/scripts/packages.sh" programs)
cmake -S "$source" -B "$work/programs-build" -DBUILD_TESTING=OFF >"$work/programs-configure.log" 2>&1 ||
    fail "a build with -DBUILD_TESTING=OFF does not configure: $(tail -20 "$work/programs-configure.log")"
allowed=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${programs[@]}" 2>/dev/null |
    sed -n 's/^\([^ <][^ ]*\)$/\1/p; s/^ *\(Pre\)\?Depends: \([^<]\S*\)$/\2/p' | sed 's/:.*//' | sort -u)
used=$({
    grep -o '=/usr/bin/[^;]*' "$work/programs-build/CMakeCache.txt" | cut -c2-
    find "$work/programs-build" -name link.txt -exec grep -oh '/usr/[^ ]*' {} +
} | sort -u)
for path in $used; do
    [ -f "$path" ] || continue
    # Under a merged /usr, dpkg may know a program by its path in /bin.
    owner=$({ dpkg-query -S "$path" || dpkg-query -S "$(readlink -f "$path")" || dpkg-query -S "${path#/usr}"; } 2>/dev/null |
        grep -v '^diversion' | head -1 | cut -d: -f1 | cut -d, -f1) || true
    [ -n "$owner" ] || fail "no package holds $path, which the programs' build uses"
    grep -qx "$owner" <<<"$allowed" || [ "$(dpkg-query -W -f='${Essential}' "$owner")" = yes ] ||
        fail "the programs' build uses $path of $owner, which scripts/packages.txt's [programs] do not bring"
done
echo "package: 1 passed, 0 failed"
