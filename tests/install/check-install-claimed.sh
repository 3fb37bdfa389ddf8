#!/usr/bin/env bash
# Installs everything into a temporary DESTDIR and checks that each file is claimed by one of the
# packages (debian/*.install) or named as left out (debian/not-installed), as dh_missing will when
# the packages are built; a file that CMake installs and nothing claims stops ./scripts/package.
# Paths are compared as the package build lays them out (prefix /usr, /etc, units in /lib).
# Usage: check-install-claimed.sh SOURCE_DIR BUILD_DIR PREFIX SYSCONFDIR UNIT_DIR
set -euo pipefail
source_dir=$1 build=$2 prefix=$3 sysconfdir=$4 unit_dir=$5

fail() { echo "FAIL: $*" >&2; exit 1; }

destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT
DESTDIR=$destdir cmake --install "$build" >/dev/null

claims=()
for list in "$source_dir"/debian/*.install "$source_dir"/debian/not-installed; do
    [ -f "$list" ] || continue
    while read -r claim _; do
        case "$claim" in '' | '#'*) continue ;; esac
        claims+=("${claim#/}")
    done <"$list"
done
[ ${#claims[@]} -gt 0 ] || fail "no debian/*.install lists in $source_dir"

as_packaged() {
    local path=$1
    case "$path" in
        "$unit_dir"/*) echo "lib/systemd/system/${path#"$unit_dir"/}" ;;
        "$sysconfdir"/*) echo "etc/${path#"$sysconfdir"/}" ;;
        "$prefix"/*) echo "usr/${path#"$prefix"/}" ;;
        *) echo "${path#/}" ;;
    esac
}

unclaimed=()
installed=0
while IFS= read -r -d '' file; do
    installed=$((installed + 1))
    path=$(as_packaged "${file#"$destdir"}")
    claimed=no
    for claim in "${claims[@]}"; do
        # shellcheck disable=SC2053 # a claim is a glob, as debhelper reads it
        if [[ $path == $claim || $path == "$claim"/* ]]; then
            claimed=yes
            break
        fi
    done
    [ "$claimed" = yes ] || unclaimed+=("$path")
done < <(find "$destdir" \( -type f -o -type l \) -print0)

[ "$installed" -gt 0 ] || fail "cmake --install put nothing in $destdir"
if [ ${#unclaimed[@]} -gt 0 ]; then
    printf '  %s\n' "${unclaimed[@]}" >&2
    fail "cmake --install puts the files above, which no debian/*.install claims and debian/not-installed does not name"
fi
echo "all $installed installed files are claimed by a package"
