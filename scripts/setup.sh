#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing ones), as root or via sudo.
#   scripts/setup.sh                      the native build and its tests
#   scripts/setup.sh --runtime            only what building and running the service and the emulator need
#   scripts/setup.sh --windows            the Windows cross build (mingw-w64, dependency sources) and Wine
#   scripts/setup.sh --native --windows   both in one go
set -euo pipefail

# The service, vorodor-sim, the emulators' libraries and the pages (scripts/run.sh).
runtime=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libssl-dev openssl nlohmann-json3-dev libspdlog-dev
  libhidapi-dev libusb-1.0-0-dev libcxx-serial-dev
  xdg-utils
)
# Everything the tests need besides (scripts/test.sh).
native=(
  "${runtime[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-pytest python3-pytest-xdist python3-websockets python3-cryptography
  pcscd libpcsclite-dev vsmartcard-vpcd pcsc-tools python3-pyscard
  chromium fonts-wqy-microhei
  libnss3-tools
)
# The header-only libraries are used from Debian's headers; the compiled ones are cross-built from
# Debian's source packages (dpkg-dev unpacks them; bzip2 and perl are needed by their tarballs and
# OpenSSL's Configure). ccache keeps the cross-compiled objects between builds.
windows=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev ccache
  wine wine64
  cmake ninja-build make perl dpkg-dev xz-utils bzip2 python3
  libboost1.81-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
)

want_native=0 want_runtime=0 want_windows=0
for arg in "$@"; do
  case $arg in
    --native) want_native=1 ;;
    --runtime) want_runtime=1 ;;
    --windows) want_windows=1 ;;
    *) echo "usage: $0 [--native | --runtime] [--windows]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || want_native=1

packages=()
[ "$want_native" = 0 ] || packages+=("${native[@]}")
[ "$want_runtime" = 0 ] || packages+=("${runtime[@]}")
[ "$want_windows" = 0 ] || packages+=("${windows[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "$want_native" = 0 ] || command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
