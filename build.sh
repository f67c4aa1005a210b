#!/usr/bin/env bash
# Sets up, builds and runs Sonquill on Debian 12.
#   ./build.sh run    install what is missing, build, start the program
#   ./build.sh test   install what is missing, build and run every test on the plain build
#                     (under glibc's heap checks) and the sanitizer build, then the threaded
#                     tests under ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake g++ pkg-config ninja-build mold
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-image-formats-plugins fonts-dejavu-core
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libavfilter-dev libavdevice-dev libtag1-dev libssl-dev libarchive-dev
  ffmpeg xdg-utils dbus
  strace openssl util-linux xfsprogs btrfs-progs dosfstools e2fsprogs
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

# configure <tree> <cmake options>: a new tree is made with Ninja, which starts a target's
# compiles while the libraries it links are still building; a tree made before keeps its
# generator.
configure() {
  local tree=$1 generator=()
  shift
  [[ -f $tree/CMakeCache.txt ]] || generator=(-G Ninja)
  cmake -S . -B "$tree" "${generator[@]}" "$@" >/dev/null
}

case "${1:-}" in
  run)
    install_missing
    configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONQUILL_TESTS=OFF \
      -DSONQUILL_BENCH=OFF
    cmake --build build/release -j"$jobs" --target sonquill
    exec build/release/sonquill
    ;;
  test)
    install_missing
    failed=()
    # check <tree> <cmake options> [-- <build target>]: configures and builds the tree (only
    # the target when one is named, and then runs only the tests labelled "threads"), runs
    # its tests and notes a tree whose tests fail; the other trees still run. The test trees
    # carry line tables (-g1) for their backtraces and reports, not full debug information.
    check() {
      local tree=$1 options=() target=
      shift
      while [[ $# -gt 0 && $1 != -- ]]; do options+=("$1"); shift; done
      [[ $# -gt 1 ]] && target=$2
      echo "== $tree"
      configure "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONQUILL_DEBUG_INFO=lines "${options[@]}"
      cmake --build "$tree" -j"$jobs" ${target:+--target "$target"}
      (cd "$tree" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" \
        ${target:+-L threads}) || failed+=("$tree")
    }
    # The build people run; its tests run under glibc's heap checks (the test list sets them).
    check build/plain -DSONQUILL_SANITIZE=
    # AddressSanitizer and UndefinedBehaviorSanitizer; the benchmarks build in the plain tree.
    check build/asan -DSONQUILL_SANITIZE=address -DSONQUILL_BENCH=OFF
    # ThreadSanitizer over the probe and the extraction pool, the queue and the folder scan.
    check build/tsan -DSONQUILL_SANITIZE=thread -DSONQUILL_BENCH=OFF -- thread_tests
    if [[ ${#failed[@]} -gt 0 ]]; then
      echo "Tests failed in: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
