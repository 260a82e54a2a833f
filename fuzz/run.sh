#!/usr/bin/env bash
# Builds one fuzz target (or all of them) with clang and runs it for a given
# number of seconds:
#
#   fuzz/run.sh record_reader 60     # one target for a minute
#   fuzz/run.sh all 1800             # every target in turn, 30 minutes each
#
# The seed corpus in fuzz/corpus/<target> is read but never written; what the
# fuzzer finds goes to <build>/corpus/<target>, and a crashing, leaking or
# hanging input to <build>/artifacts/<target>/. The exit status is non-zero
# when a target found something. FUZZ_BUILD picks the build directory
# (default build-fuzz), JOBS the build's parallelism (default 2).
set -euo pipefail

cd "$(dirname "$0")/.."
targets=(record_reader save_loader command_line serial_link machine state_file)
target="${1:?usage: fuzz/run.sh <target|all> [seconds]}"
seconds="${2:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
jobs="${JOBS:-2}"

if [ "$target" = all ]; then
  selected=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $target "* ]] || { echo "unknown target: $target (one of: ${targets[*]}, all)" >&2; exit 2; }
  selected=("$target")
fi

bash tools/install-deps.sh fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLUMAR_FUZZ=ON -DVELLUMAR_BUILD_BENCH=OFF
fi
# Runs of different targets may start side by side; their builds take turns.
flock "$build/.build-lock" cmake --build "$build" -j "$jobs" --target "${selected[@]/#/fuzz_}"

# Options that suit one target's inputs.
options_for() {
  case "$1" in
    command_line) echo "-dict=fuzz/command_line.dict -close_fd_mask=3" ;;
    save_loader) echo "-max_len=40000" ;;
    machine) echo "-max_len=33000" ;;
    state_file) echo "-max_len=16384" ;;
    *) echo "" ;;
  esac
}

status=0
for name in "${selected[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${seconds}s"
  # shellcheck disable=SC2046
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" $(options_for "$name") \
    "$corpus" "fuzz/corpus/$name" || status=1
done
exit $status
