#!/usr/bin/env bash
# Installs the client into a temporary DESTDIR and checks what a desktop finds there: the program,
# a valid desktop entry whose Exec and Icon resolve inside the tree, the icon at every size it
# claims, and valid AppStream metainfo that launches that entry.
# Usage: check-client-install.sh BUILD_DIR INSTALL_PREFIX APP_ID
set -euo pipefail
build=$1 prefix=$2 app_id=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli file; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR=$destdir cmake --install "$build" --component client >/dev/null
root=$destdir$prefix

[ -x "$root/bin/hollowquay" ] || fail "bin/hollowquay is not installed"

entry=$root/share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no desktop entry $entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
key() { sed -n "s/^$1=//p" "$entry" | head -n1; }
exec_program=$(key Exec | cut -d' ' -f1)
[ -x "$root/bin/$exec_program" ] || fail "Exec=$exec_program is not an installed program"
icon=$(key Icon)
[ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable SVG in hicolor"
pngs=0
for png in "$root"/share/icons/hicolor/*x*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    size=$(basename "$(dirname "$(dirname "$png")")")
    file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," || fail "$png is not a $size PNG: $(file -b "$png")"
    pngs=$((pngs + 1))
done
[ "$pngs" -gt 0 ] || fail "Icon=$icon has no PNG sizes in hicolor"
# One main category, so that the program shows once in the menu.
categories=$(key Categories)
[ "$categories" = "Network;" ] || fail "Categories=$categories is not the one main category Network"

metainfo=$root/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
grep -q "<screenshot " "$metainfo" || fail "the metainfo has no screenshot"
grep -q "<release version=" "$metainfo" || fail "the metainfo has no release"
grep -q '<content_rating type="oars-' "$metainfo" || fail "the metainfo has no OARS content rating"

# The man page, when this build makes them.
if grep -q '^HQ_MAN:BOOL=ON' "$build/CMakeCache.txt"; then
    page=$root/share/man/man1/hollowquay.1
    [ -s "$page" ] || fail "no man page $page"
    grep -q '^\.SH "\{0,1\}OPTIONS' "$page" || fail "the man page has no OPTIONS section"
    grep -q 'web-host' "$page" || fail "the man page does not name --web-host"
fi
echo "PASS: the client installs as a desktop application"
