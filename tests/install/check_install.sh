#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs to list and start Tobrin:
# the program, a valid menu entry that names it and its icon, and the icon itself.
#   check_install.sh <build-dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
entry="$prefix/share/applications/tobrin.desktop"
[ -x "$prefix/bin/tobrin" ] || fail "no executable bin/tobrin"
[ -f "$entry" ] || fail "no menu entry share/applications/tobrin.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"

field() { sed -n "s/^$1=//p" "$entry"; }
program=$(field Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not installed"
icon=$(field Icon)
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # The PNG header holds the width and height as 4-byte big-endian numbers at offsets 16 and 20.
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dimensions" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dimensions"
done
case "$(field Categories)" in *Office*Translation*) ;; *) fail "Categories lack Office;Translation;" ;; esac
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
