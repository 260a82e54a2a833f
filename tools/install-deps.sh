#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Does nothing when all of them are already present. "install-deps.sh fuzz"
# adds clang and its libFuzzer runtime for fuzz/run.sh.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  libsdl2-dev libcli11-dev libfmt-dev libsamplerate0-dev libpng-dev zlib1g-dev libtomlplusplus-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sdcc
  xvfb xauth python3
  help2man dpkg-dev lintian evilwm
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
