#!/usr/bin/env bash
# Sets up, builds and runs Sonquill on Debian 12.
#   ./build.sh run    install what is missing, build, start the program
#   ./build.sh test   install what is missing, build with sanitizers, run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins fonts-dejavu-core
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libavfilter-dev libavdevice-dev libtag1-dev libssl-dev
  ffmpeg xdg-utils dbus
)

install_missing() {
  local missing=() pkg
  for pkg in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

jobs=$(nproc)

case "${1:-}" in
  run)
    install_missing
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONQUILL_TESTS=OFF \
      -DSONQUILL_BENCH=OFF >/dev/null
    cmake --build build/release -j"$jobs" --target sonquill
    exec build/release/sonquill
    ;;
  test)
    install_missing
    cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONQUILL_SANITIZE=address >/dev/null
    cmake --build build/asan -j"$jobs"
    cd build/asan
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
