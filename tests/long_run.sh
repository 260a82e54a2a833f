#!/usr/bin/env bash
# The long run: the game left alone in its attract mode for an hour of
# emulated time, at the highest speed the machine manages, under ASan and
# UBSan. Passes when the run ends normally (a leak makes LeakSanitizer fail
# it) and resident memory after the first emulated minute stays within a small
# margin of what it was then. Too long for CI; run it by hand:
#
#   tests/long_run.sh              # one emulated hour, build-asan
#   MINUTES=5 tests/long_run.sh    # a shorter check
#
# Prints the memory curve (wall seconds, estimated emulated seconds, resident
# KiB) as it goes; the whole curve is left in <build>/long_run.csv.
set -euo pipefail

cd "$(dirname "$0")/.."
minutes="${MINUTES:-60}"
build="${ASAN_BUILD:-build-asan}"
# Allowed growth after the first minute: allocator noise, not a leak.
margin_kib="${MARGIN_KIB:-4096}"
sample_seconds=5

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_SANITIZE=ON \
    -DVELLUMAR_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "${JOBS:-2}" --target emulator-dev

# 4194304 cycles per second over 70224 per frame.
frames=$(( minutes * 60 * 4194304 / 70224 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
curve="$build/long_run.csv"
echo "wall_s,emulated_s_estimate,rss_kib" > "$curve"

echo "Running $minutes emulated minutes ($frames frames) under ASan..."
(
  cd "$work"
  # A small quarantine: ASan's default keeps 256 MB of freed blocks, which
  # would read as growth here for the first minutes.
  ASAN_OPTIONS="quarantine_size_mb=16" \
  LSAN_OPTIONS="suppressions=$OLDPWD/tests/sdl_leaks.supp:print_suppressions=0" \
    exec "$OLDPWD/$build/emulator-dev" --headless --speed 1000 --frames "$frames" \
    --verbosity errors
) &
pid=$!
start=$(date +%s)
samples=()
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && samples+=("$(( $(date +%s) - start )) $rss")
  sleep "$sample_seconds"
done
set +e
wait "$pid"
status=$?
set -e
wall=$(( $(date +%s) - start ))
[ "$wall" -gt 0 ] || wall=1

# Emulated time is estimated from the average pace of the whole run.
baseline=""
peak=0
for sample in "${samples[@]}"; do
  read -r at rss <<< "$sample"
  emulated=$(( at * minutes * 60 / wall ))
  echo "$at,$emulated,$rss" >> "$curve"
  printf '%6ss wall  ~%5ss emulated  %8s KiB\n' "$at" "$emulated" "$rss"
  if [ "$emulated" -ge 60 ]; then
    [ -n "$baseline" ] || baseline=$rss
    [ "$rss" -gt "$peak" ] && peak=$rss
  fi
done

echo "exit status $status after ${wall}s"
if [ "$status" -ne 0 ]; then
  echo "FAIL: the run did not end normally (a sanitizer or leak report is above)"
  exit 1
fi
if [ -z "$baseline" ]; then
  echo "PASS (too short to compare memory after the first emulated minute)"
  exit 0
fi
echo "resident after the first emulated minute: $baseline KiB, highest later: $peak KiB"
if [ $(( peak - baseline )) -gt "$margin_kib" ]; then
  echo "FAIL: resident memory grew by $(( peak - baseline )) KiB"
  exit 1
fi
echo "PASS"
