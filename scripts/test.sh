#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests under address and undefined-behaviour
# sanitizers, the PC/SC test bed's own tests, end-to-end tests against the real binary, the command catalogue,
# the console page and the certificate of --make-cert in headless Chromium, the storm of random traffic
# against the sanitizer build, the Windows build under Wine, and the bounded fuzz runs. VORODOR_JOBS limits
# the parallel jobs.
# build/ holds the release service and the emulators the Python tests drive; build-asan/ the sanitized unit
# tests and service; build-fuzz/ the libFuzzer targets. Each unit test runs once, in build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VORODOR_JOBS:-$(nproc)}

# Each stage's wall time, listed at the end (and so far, when a stage fails).
stage_names=() stage_seconds=() stage_start=$SECONDS
stage() {
  if [ ${#stage_names[@]} -gt 0 ]; then stage_seconds+=($((SECONDS - stage_start))); fi
  stage_names+=("$1") stage_start=$SECONDS
  echo "== $1"
}
stage_times() {
  stage_seconds+=($((SECONDS - stage_start)))
  echo "== time per stage (s)"
  for i in "${!stage_seconds[@]}"; do printf '%6d  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"; done
  printf '%6d  total\n' "$SECONDS"
}
# The background fuzz build (below) stops with the script.
fuzz_pid=
stop_fuzz_build() { [ -z "$fuzz_pid" ] || kill -- -"$fuzz_pid" 2>/dev/null || true; }
trap 'stop_fuzz_build; stage_times' EXIT

stage "set-up"
scripts/setup.sh
if [ -f tests/node/package-lock.json ]; then
  npm ci --prefix tests/node --no-audit --no-fund --loglevel=error
fi
# playwright-core drives the system's chromium (scripts/setup.sh installs it); it downloads no browser.
npm ci --prefix tests/browser --no-audit --no-fund --loglevel=error

# The fuzz targets build at the lowest priority in the background from here on: they take only what the
# other stages leave idle (the end-to-end and browser tests mostly wait on their services). Each fuzz
# target then runs VORODOR_FUZZ_SECONDS (6 by default).
if [ -f tests/fuzz/CMakeLists.txt ]; then
  mkdir -p build-fuzz
  # Its own process group (job control on for this one job), so that it can be stopped as a whole; the
  # same session, so that its low priority counts against this script's jobs.
  set -m
  nice -n 19 bash -c 'CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORODOR_FUZZ=ON -DVORODOR_FUZZ_SECONDS="$2" >/dev/null &&
    cmake --build build-fuzz --parallel "$1" --target pv_frame_fuzz td_frame_fuzz lx_frame_fuzz \
      tlv_ndef_fuzz tlv_decode_fuzz dispatch_fuzz hex_fuzz udp_datagram_fuzz static_path_fuzz ini_fuzz tlv_encode_fuzz' \
    fuzz-build "$jobs" "${VORODOR_FUZZ_SECONDS:-6}" </dev/null >build-fuzz/build.log 2>&1 &
  fuzz_pid=$!
  set +m
fi

stage "build: the service, the emulators and their libraries"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORODOR_TESTS=ON >/dev/null
cmake --build build --parallel "$jobs" --target runtime

stage "sanitizer build (address, undefined): the unit tests and the service"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORODOR_SANITIZE=ON >/dev/null
cmake --build build-asan --parallel "$jobs" --target unit_tests vorodor

# In CI a PC/SC test bed that cannot run fails its tests (the bed-backed unit tests too) instead of
# skipping them.
export VORODOR_PCSC_REQUIRED="${CI:+1}"
stage "unit tests (sanitizer build)"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

stage "PC/SC test bed"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/pcsc
stage "end-to-end tests"
# Four at a time, a file's tests together (they share its services and readers): the tests mostly wait
# on their services, so this pays on 2 cores too.
/usr/bin/python3 -m pytest -q -p no:cacheprovider -n 4 --dist loadfile tests/e2e
stage "command catalogue and the pages generated from it"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/catalogue
stage "console page: its helpers, then the page and the --make-cert certificate in headless Chromium"
node --test tests/browser/values.test.mjs
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/browser

stage "storm against the sanitizer build"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
VORODOR_BUILD_DIR=build-asan /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/test_storm.py
unset ASAN_OPTIONS UBSAN_OPTIONS

# The Windows build under Wine: a stage of its own (scripts/test-windows.sh).
stage "Windows build and tests under Wine"
scripts/test-windows.sh

if [ -n "$fuzz_pid" ]; then
  stage "fuzz targets (clang, libFuzzer): the rest of their build"
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  fuzz_pid=
  cat build-fuzz/build.log
  [ "$fuzz_status" = 0 ] || exit "$fuzz_status"
  stage "fuzz runs"
  ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
fi
