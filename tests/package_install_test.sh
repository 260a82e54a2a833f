#!/usr/bin/env bash
# The Debian package that `make package` builds: lintian finds no error or
# warning in it; installed with dpkg into a scratch root and removed again,
# every file is in its place, the installed program runs, and nothing is left
# behind.
# Usage: package_install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/vellumar_*.deb)

dpkg-deb -f "$deb" Package Version Section | tr '\n' ' ' | grep -q 'Package: vellumar Version: 0.1.0 Section: games' ||
  fail "package fields: $(dpkg-deb -f "$deb" Package Version Section)"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "no dependency on SDL: $(dpkg-deb -f "$deb" Depends)"
# Errors and warnings fail; lintian's informational notes do not.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$scratch/lintian.log" >&2; then fail "lintian"; fi

# An empty dpkg database makes the scratch root a system of its own; the
# libraries the package depends on are the host's.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --log=/dev/null "$@"; }
dpkg_root -i "$deb" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "install"; }

expected=(
  usr/games/vellumar
  usr/share/applications/vellumar.desktop
  usr/share/icons/hicolor/32x32/apps/vellumar.png
  usr/share/icons/hicolor/48x48/apps/vellumar.png
  usr/share/icons/hicolor/64x64/apps/vellumar.png
  usr/share/icons/hicolor/128x128/apps/vellumar.png
  usr/share/icons/hicolor/256x256/apps/vellumar.png
  usr/share/man/man6/vellumar.6.gz
  usr/share/doc/vellumar/README.md
  usr/share/doc/vellumar/copyright
  usr/share/doc/vellumar/changelog.gz
  usr/share/doc/vellumar/settings.md
  usr/share/doc/vellumar/settings.example.toml
)
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "missing $file"
done
[ -x "$root/usr/games/vellumar" ] || fail "vellumar is not executable"
[ "$("$root/usr/games/vellumar" --version)" = "emulator 0.1.0" ] || fail "the installed program does not run"

grep -qx 'Exec=vellumar --from-desktop' "$root/usr/share/applications/vellumar.desktop" || fail "desktop entry Exec"
grep -qx 'Icon=vellumar' "$root/usr/share/applications/vellumar.desktop" || fail "desktop entry Icon"
# Each icon is a PNG of its folder's size (width and height in the IHDR chunk).
for size in 32 48 64 128 256; do
  python3 - "$root/usr/share/icons/hicolor/${size}x${size}/apps/vellumar.png" "$size" <<'PY' || fail "icon ${size}"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
assert data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (size, size), data
PY
done
# The man page holds the help's options and the keys the help does not list.
man_text=$(zcat "$root/usr/share/man/man6/vellumar.6.gz")
for word in 'restart\\-on\\-stop' 'Auto restart on stop or crash' 'F12' 'Alt+Enter' 'Guide' \
    '^\.I vellumar\.state$' '^\.I vellumar-YYYYMMDD-HHMMSS\.png' '^\.I ~/\.config/vellumar/settings\.toml$'; do
  grep -q -- "$word" <<<"$man_text" || fail "man page lacks $word"
done
# Each option heads its own entry, its text on the next line.
for option in 'record\\-input\\fR RECORD_INPUT' 'replay\\-input\\fR REPLAY_INPUT'; do
  grep -q -- "$option\$" <<<"$man_text" || fail "man page runs the text of $option into its line"
done
cmp -s "$root/usr/share/doc/vellumar/README.md" "$(dirname "$0")/../README.md" || fail "README differs"

dpkg_root -r vellumar >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log" >&2; fail "remove"; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "left after removal: $left"
echo "package installs and removes cleanly: ${#expected[@]} files"
