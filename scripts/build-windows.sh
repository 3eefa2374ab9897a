#!/usr/bin/env bash
# Cross-builds for 64-bit Windows into build-windows/. Installs the mingw-w64 toolchain and Wine when
# missing, builds the libraries from Debian's source packages into the user's cache (once per set of
# versions: see scripts/windows/deps.sh), then the Windows programs: for now the smoke test of the
# toolchain and the dependencies (tests/windows). Prints the dependency folder. VORODOR_JOBS limits the
# parallel jobs (at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/windows/common.sh
. scripts/windows/common.sh
scripts/setup.sh --windows >&2
deps=$(scripts/windows/deps.sh)
cmake -S tests/windows -B build-windows/smoke -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DVORODOR_WINDOWS_DEPS="$deps" >/dev/null
cmake --build build-windows/smoke --parallel "$win_jobs" >&2
echo "$deps"
