#!/usr/bin/env bash
# Installs the service into a temporary DESTDIR and lets systemd-analyze verify its unit there:
# its syntax, its options, that the program it starts is installed, and that its sandbox scores
# 1.5 or below in `systemd-analyze security`. Skipped (77) without systemd-analyze.
# Usage: check-service-unit.sh BUILD_DIR UNIT_DIR SYSCONF_DIR
set -euo pipefail
build=$1 unit_dir=$2 sysconf_dir=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed, the unit is not verified"
    exit 77
fi

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR=$destdir cmake --install "$build" --component server >/dev/null
unit=$unit_dir/hollowquay-server.service
[ -f "$destdir$unit" ] || fail "no unit $unit"
# Units it would pull in (sysinit.target and the like) and man pages are not in the temporary tree.
systemd-analyze verify --root="$destdir" --recursive-errors=no --man=no "$unit" || fail "systemd-analyze verify"
environment=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$destdir$unit")
[ "$environment" = "$sysconf_dir/default/hollowquay-server" ] || fail "EnvironmentFile=$environment"
[ -f "$destdir$environment" ] || fail "the environment file $environment is not installed"
# The template for several instances, verified as its first instance would run.
template=$unit_dir/hollowquay-server@.service
[ -f "$destdir$template" ] || fail "no unit $template"
cp "$destdir$template" "$destdir$unit_dir/hollowquay-server@1.service"
systemd-analyze verify --root="$destdir" --recursive-errors=no "$unit_dir/hollowquay-server@1.service" ||
    fail "systemd-analyze verify of the template"
grep -q -- '--main-port %i420 --photo-port %i840 --web-port %i8420' "$destdir$template" || fail "template ports"
# The score is worked out from the file alone; no running systemd is needed.
exposure=$(systemd-analyze security --offline=true --root="$destdir" "$destdir$unit" 2>&1 |
    sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\).*$/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || fail "the unit's exposure level is $exposure, above 1.5"

if grep -q '^HQ_MAN:BOOL=ON' "$build/CMakeCache.txt"; then
    pages=$(find "$destdir" -path '*/man8/hollowquay-server.8')
    [ -n "$pages" ] && [ -s "$pages" ] || fail "no man page hollowquay-server.8"
    for word in OUTBOX LIMITS maxMainConnections /var/lib/hollowquay-server; do
        grep -q -- "$word" "$pages" || fail "the man page does not name $word"
    done
fi
echo "PASS: the service unit verifies and scores $exposure"
