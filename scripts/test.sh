#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the PC/SC test bed's own tests,
# end-to-end tests against the real binary, the command catalogue, the console page and the certificate
# of --make-cert in headless Chromium, the unit tests and the storm of random traffic again under address
# and undefined-behaviour sanitizers, the Windows build under Wine, and the bounded fuzz runs.
# VORODOR_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${VORODOR_JOBS:-$(nproc)}

if [ -f tests/node/package-lock.json ]; then
  npm ci --prefix tests/node --no-audit --no-fund --loglevel=error
fi
# playwright-core drives the system's chromium (scripts/setup.sh installs it); it downloads no browser.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error

echo "== build"
scripts/build.sh build
echo "== unit tests"
ctest --test-dir build -L unit --output-on-failure -j "$jobs"
# In CI a PC/SC test bed that cannot run fails its tests instead of skipping them.
export VORODOR_PCSC_REQUIRED="${CI:+1}"
echo "== PC/SC test bed"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/pcsc
echo "== end-to-end tests"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e
echo "== command catalogue and the pages generated from it"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/catalogue
echo "== console page: its helpers, then the page and the --make-cert certificate in headless Chromium"
node --test tests/browser/values.test.mjs
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/browser

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORODOR_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$jobs" --target unit_tests vorodor
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
echo "== storm against the sanitizer build"
VORODOR_BUILD_DIR=build-asan /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/test_storm.py
unset ASAN_OPTIONS UBSAN_OPTIONS

# The Windows build under Wine: a stage of its own (scripts/test-windows.sh).
scripts/test-windows.sh

if [ -f tests/fuzz/CMakeLists.txt ]; then
  echo "== fuzz targets (clang, libFuzzer)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORODOR_FUZZ=ON >/dev/null
  cmake --build build-fuzz --parallel "$jobs" --target pv_frame_fuzz td_frame_fuzz lx_frame_fuzz tlv_ndef_fuzz \
    tlv_decode_fuzz dispatch_fuzz hex_fuzz udp_datagram_fuzz static_path_fuzz ini_fuzz tlv_encode_fuzz
  ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
fi
