#!/usr/bin/env bash
# scripts/install-packages.sh while another program holds the package manager's lock: with a
# stand-in apt-get that finds the lock held twice and then succeeds, the set-up says once
# that it waits and goes on; when the wait is over, it fails with apt-get's own words. As
# root only (else the script goes through sudo, which does not take the stand-in).
#
#   lock-wait-test.sh SOURCE-DIR
set -uo pipefail
source=$1
[ "$(id -u)" -eq 0 ] || { echo "lock-wait: not root, skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/sh
n=$(cat "$COUNT" 2>/dev/null || echo 0)
echo $((n + 1)) >"$COUNT"
if [ "$n" -lt "$HELD" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
echo "$*" >>"$CALLS"
STAND_IN
chmod +x "$work/bin/apt-get"
# A name that no Debian package has, so that the script finds it missing.
package=orvanto-lock-wait-test-no-such-package

failed=0
check() {
    if ! eval "$2"; then
        echo "FAIL: $1"
        failed=1
    fi
}

rm -f "$work/count" "$work/calls"
out=$(COUNT=$work/count CALLS=$work/calls HELD=2 PATH="$work/bin:$PATH" ORVANTO_LOCK_POLL=0 \
    "$source/scripts/install-packages.sh" "$package" 2>&1)
status=$?
check "waits for the lock and succeeds: exit $status, $out" '((status == 0))'
check "says once that it waits: $out" '[ "$(grep -c "waiting up to 300 s" <<<"$out")" = 1 ]'
check "names the holder: $out" 'grep -q "process 4242 (apt-get)" <<<"$out"'
check "updates, then installs the package: $(cat "$work/calls")" \
    '[ "$(cat "$work/calls")" = "update -qq
install -y -qq --no-install-recommends $package" ]'

rm -f "$work/count" "$work/calls"
out=$(COUNT=$work/count CALLS=$work/calls HELD=100 PATH="$work/bin:$PATH" ORVANTO_LOCK_POLL=0 \
    ORVANTO_LOCK_WAIT=0 "$source/scripts/install-packages.sh" "$package" 2>&1)
status=$?
check "fails when the wait is over: exit $status" '((status != 0))'
check "with apt-get's words: $out" 'grep -q "^E: Could not get lock" <<<"$out"'
check "and installs nothing" '[ ! -e "$work/calls" ]'

((failed == 0)) && echo "lock-wait: passed"
exit $failed
