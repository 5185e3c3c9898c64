#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet (with an apt-get
# update first, and only then), as root or through sudo. While another package manager holds
# the dpkg or apt lock (an unattended upgrade, a second set-up), it waits for it, up to
# ORVANTO_LOCK_WAIT seconds (300), instead of failing at once.
set -euo pipefail

missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
wait_seconds=${ORVANTO_LOCK_WAIT:-300}
poll_seconds=${ORVANTO_LOCK_POLL:-5}

# Runs apt-get with the arguments given, again while it fails for a lock that another
# program holds, until the wait is over; its other failures end the set-up at once.
apt_get() {
    local waited=0 told=0 log status holder
    log=$(mktemp)
    while true; do
        status=0
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "$@" >"$log" 2>&1 || status=$?
        if ((status == 0)); then
            rm -f "$log"
            return 0
        fi
        if ! grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock' "$log" ||
            ((waited >= wait_seconds)); then
            cat "$log" >&2
            rm -f "$log"
            return "$status"
        fi
        if ((!told)); then
            told=1
            holder=$(grep -o 'held by process [0-9]* ([^)]*)' "$log" | head -1 || true)
            echo "install: another program holds the package manager's lock${holder:+ ($holder)};" \
                "waiting up to $wait_seconds s for it" >&2
        fi
        sleep "$poll_seconds"
        waited=$((waited + poll_seconds))
    done
}

echo "installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
