#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/deps.sh against fakes of apt-get, dpkg, dpkg-query, id and sudo on PATH: which packages it
# takes for present, what it runs, and how it waits for a lock that another process holds. The lock
# is a private file held with flock; the machine's own apt is never called.
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail

src=$1
deps=$src/tools/deps.sh
work=$(mktemp -d)
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2> /dev/null; rm -rf "$work"' EXIT
fakes=$work/bin
mkdir -p "$fakes"

# dpkg-query -W -f=FORMAT PACKAGE: the status given for it in $FAKE_STATUS ("package status" lines;
# "unknown" for a name dpkg has never heard of), else installed.
cat > "$fakes/dpkg-query" << 'FAKE'
#!/usr/bin/env bash
package=${!#}
status=$(awk -v p="$package" '$1 == p { $1 = ""; print substr($0, 2) }' "$FAKE_STATUS")
if [ "$status" = unknown ]; then
    echo "dpkg-query: no packages found matching $package" >&2
    exit 1
fi
printf '%s\n' "${status:-install ok installed}"
FAKE
# apt-get and dpkg: noted in $FAKE_LOG; refused as apt refuses while the lock file is held.
for tool in apt-get dpkg; do
    cat > "$fakes/$tool" << FAKE
#!/usr/bin/env bash
if ! flock -n "\$FAKE_LOCK" true; then
    echo "$tool locked \$*" >> "\$FAKE_LOG"
    if [ $tool = dpkg ]; then
        echo "dpkg: error: dpkg frontend lock was locked by another process with pid \$(cat "\$FAKE_LOCK.pid")" >&2
    else
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process \$(cat "\$FAKE_LOCK.pid") (apt-get)" >&2
        echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    fi
    exit 100
fi
echo "$tool \$*" >> "\$FAKE_LOG"
if [ -n "\${FAKE_FAIL:-}" ]; then
    echo "E: \$FAKE_FAIL" >&2
    exit 100
fi
FAKE
done
printf '#!/bin/sh\necho "${FAKE_UID:-0}"\n' > "$fakes/id"
printf '#!/bin/sh\necho "sudo $*" >> "$FAKE_LOG"\nexec "$@"\n' > "$fakes/sudo"
chmod +x "$fakes"/*

failures=0
fail() {
    echo "FAIL: $case: $*"
    echo "--- deps.sh said:"
    cat "$work/out"
    echo "--- it ran:"
    cat "$work/log"
    failures=$((failures + 1))
}

# run CASE UID STATUS_LINES [LOCK_SECONDS [WAIT [FAILURE]]]: deps.sh with those fakes; sets $status.
run() {
    case=$1
    : > "$work/log"
    printf '%s\n' "$3" > "$work/status"
    export FAKE_STATUS=$work/status FAKE_LOG=$work/log FAKE_LOCK=$work/lock FAKE_UID=$2 FAKE_FAIL=${6:-}
    if [ "${4:-0}" -gt 0 ]; then
        # Another process holds the lock for a while, as an apt-get of another program would.
        flock "$FAKE_LOCK" sleep "$4" &
        holder=$!
        echo $holder > "$FAKE_LOCK.pid"
        while flock -n "$FAKE_LOCK" true; do sleep 0.05; done
    fi
    status=0
    PATH=$fakes:$PATH MCS52_APT_WAIT=${5:-300} bash "$deps" > "$work/out" 2>&1 || status=$?
    if [ -n "$holder" ]; then
        kill "$holder" 2> /dev/null
        wait "$holder" 2> /dev/null
        holder=""
    fi
}

ran() { grep -qxF -- "$1" "$work/log"; }
# The line of an install of sdcc, through sudo or not, whatever apt's options.
installed() { grep -Eq "^$1apt-get install -y .* sdcc\$" "$work/log"; }
said() { grep -qF -- "$1" "$work/out"; }

# What dpkg reports for a package, and whether deps.sh leaves it, finishes it or installs it.
for row in \
    "installed|installed|install ok installed" \
    "held at its version|installed|hold ok installed" \
    "half-configured|finished|install ok half-configured" \
    "unpacked|finished|install ok unpacked" \
    "triggers pending|finished|install ok triggers-pending" \
    "triggers awaited|finished|install ok triggers-awaiting" \
    "not installed|installed anew|unknown ok not-installed" \
    "only its configuration left|installed anew|deinstall ok config-files" \
    "half-installed, reinstall required|installed anew|install reinstreq half-installed" \
    "not known to dpkg|installed anew|unknown"; do
    IFS='|' read -r name outcome state <<< "$row"
    run "$name" 0 "sdcc $state"
    [ $status -eq 0 ] || fail "exit status $status"
    case $outcome in
    installed) [ ! -s "$work/log" ] || fail "ran something for a package that is installed" ;;
    finished)
        ran "dpkg --configure -a" || fail "dpkg --configure -a was not run"
        ! grep -q '^apt-get' "$work/log" || fail "apt-get ran for a package dpkg can finish"
        ;;
    *)
        ran "apt-get update -q" || fail "no apt-get update"
        installed "" || fail "sdcc was not installed"
        ;;
    esac
done

run "not root: an unfinished package is left to the user" 1000 "sdcc install ok half-configured"
[ $status -eq 0 ] || fail "exit status $status"
[ ! -s "$work/log" ] || fail "ran something"
said "sudo dpkg --configure -a" || fail "did not say how to finish it"

run "not root: missing packages installed through sudo" 1000 "sdcc unknown ok not-installed"
[ $status -eq 0 ] || fail "exit status $status"
installed "sudo " || fail "sdcc was not installed through sudo"

run "apt fails for another reason" 0 "sdcc unknown ok not-installed" 0 300 "Some index files failed to download"
[ $status -ne 0 ] || fail "succeeded though apt-get failed"
! said "waiting" || fail "waited for a lock nobody holds"
said "Some index files failed to download" || fail "did not show apt's message"

run "the lock held for 10 s by another process" 0 "sdcc unknown ok not-installed" 10
[ $status -eq 0 ] || fail "exit status $status"
said "(apt-get): waiting up to" || fail "did not say that it waits, and for whom"
grep -q '^apt-get locked update' "$work/log" || fail "never met the lock"
ran "apt-get update -q" || fail "no apt-get update once the lock was free"
installed "" || fail "sdcc was not installed once the lock was free"

run "dpkg's lock held for 3 s" 0 "sdcc install ok half-configured" 3
[ $status -eq 0 ] || fail "exit status $status"
said "apt's lock is held by process" || fail "did not say that it waits, and for whom"
ran "dpkg --configure -a" || fail "dpkg --configure -a did not run once the lock was free"

run "the lock held past the wait" 0 "sdcc unknown ok not-installed" 10 3
[ $status -ne 0 ] || fail "succeeded though apt-get never got the lock"
said "giving up" || fail "did not say that it gave up"
! installed "" || fail "installed without the lock"

if [ $failures -gt 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
