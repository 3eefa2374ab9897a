#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only the missing ones), as root or via sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libssl-dev openssl nlohmann-json3-dev libspdlog-dev
  libhidapi-dev libusb-1.0-0-dev libcxx-serial-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-pytest python3-websockets python3-cryptography
  pcscd libpcsclite-dev vsmartcard-vpcd pcsc-tools python3-pyscard
  xdg-utils
  chromium fonts-wqy-microhei
  libnss3-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
