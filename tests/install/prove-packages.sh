#!/usr/bin/env bash
# The packages proved on fresh Debian 12 roots, made with debootstrap and run with systemd-nspawn:
#  1. a build root with only the build dependencies that debian/control names (apt-get build-dep)
#     builds both packages with dpkg-buildpackage, and lintian finds nothing in them;
#  2. a root with systemd installs both with apt, boots with systemd inside and there runs
#     proof-inside.sh: the service starts under its unit, listens on 420, 840 and 8420, writes
#     its data folder, accepts a login, scores 1.5 or below, and the client starts and connects.
# Usage: prove-packages.sh SOURCE_DIR [DEB...]
#   SOURCE_DIR: a copy of the source, as scripts/package makes. With DEBs (built elsewhere), step 1
#   is left out and those packages are installed and booted, which is much quicker.
# The roots are kept in build-package/roots (or $HQ_PROVE_ROOTS): base is made once and copied for
# each run.
set -euo pipefail
src=$(realpath "$1")
shift
given=()
for deb in "$@"; do given+=("$(realpath "$deb")"); done
here=$(dirname "$(realpath "$0")")
out=$(dirname "$src")
roots=${HQ_PROVE_ROOTS:-$out/roots}
mirror=${HQ_DEBIAN_MIRROR:-http://deb.debian.org/debian}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "the proof needs root (debootstrap and systemd-nspawn)"
# Not registered with systemd-machined, which needs a running systemd on this side.
nspawn() { systemd-nspawn --quiet --register=no --keep-unit "$@"; }

mkdir -p "$roots"
if [ ! -f "$roots/base/etc/debian_version" ]; then
    echo "== debootstrap of a fresh Debian 12 root"
    rm -rf "$roots/base"
    nice -n 10 debootstrap --variant=minbase bookworm "$roots/base" "$mirror" >"$roots/debootstrap.log" 2>&1 ||
        fail "debootstrap (see $roots/debootstrap.log)"
fi

if [ ${#given[@]} -gt 0 ]; then
    debs=("${given[@]}")
else
    echo "== build with only the build dependencies"
    rm -rf "$roots/build"
    cp -a "$roots/base" "$roots/build"
    name=$(basename "$src")
    mkdir -p "$roots/build/src/$name"
    rsync -a --exclude='/obj-*/' "$src"/ "$roots/build/src/$name"/
    nspawn -D "$roots/build" --chdir="/src/$name" /bin/sh -c '
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get build-dep -y -qq --no-install-recommends . >/dev/null &&
        nice -n 10 dpkg-buildpackage -us -uc -b' >"$roots/build.log" 2>&1 || fail "the build on a fresh root (see $roots/build.log)"
    debs=("$roots"/build/src/hollowquay_*.deb "$roots"/build/src/hollowquay-server_*.deb)
    [ ${#debs[@]} -eq 2 ] || fail "the fresh root built ${#debs[@]} packages, not 2"
    lintian --fail-on error,warning --pedantic --display-info "${debs[@]}" || fail "lintian on the fresh root's packages"
    echo "built: $(basename -a "${debs[@]}" | tr '\n' ' ')"
fi

echo "== install with apt and boot with systemd"
rm -rf "$roots/run" "$roots/proof"
cp -a "$roots/base" "$roots/run"
mkdir -p "$roots/run/debs" "$roots/proof"
cp "${debs[@]}" "$roots/run/debs/"
nspawn -D "$roots/run" /bin/sh -c '
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends systemd systemd-sysv dbus iproute2 procps >/dev/null &&
    apt-get install -y -qq ./debs/*.deb' >"$roots/install.log" 2>&1 || fail "apt install of both packages (see $roots/install.log)"
# A running systemd would start the unit at once, so the user must exist before any boot.
nspawn -D "$roots/run" getent passwd hollowquay-server >/dev/null ||
    fail "installing hollowquay-server did not make its system user"
cp "$here/proof-inside.sh" "$roots/run/usr/local/sbin/hq-proof"
cat >"$roots/run/etc/systemd/system/hq-proof.service" <<'UNIT'
[Unit]
Description=Proof of the Hollowquay packages
After=hollowquay-server.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/hq-proof

[Install]
WantedBy=multi-user.target
UNIT
ln -s /etc/systemd/system/hq-proof.service "$roots/run/etc/systemd/system/multi-user.target.wants/hq-proof.service"
timeout 300 systemd-nspawn --quiet --register=no --keep-unit -D "$roots/run" --private-network \
    --bind="$roots/proof:/proof" --boot --console=pipe </dev/null >"$roots/boot.log" 2>&1 || true
[ -f "$roots/proof/result" ] || fail "the proof did not run in the booted root (see $roots/boot.log)"
cat "$roots/proof/result"
grep -q '^done$' "$roots/proof/result" || fail "the proof did not finish"
! grep -q '^FAIL' "$roots/proof/result" || fail "the packages failed the proof (see $roots/proof)"
echo "PASS: built on a fresh root, lintian clean, installed with apt, the service and the client start"
