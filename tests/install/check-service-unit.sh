#!/usr/bin/env bash
# Installs the service into a temporary DESTDIR and lets systemd-analyze verify its unit there:
# its syntax, its options and that the program it starts is installed. Skipped (77) without systemd-analyze.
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
# Units it would pull in (sysinit.target and the like) are not in the temporary tree.
systemd-analyze verify --root="$destdir" --recursive-errors=no "$unit" || fail "systemd-analyze verify"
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
echo "PASS: the service units verify"
