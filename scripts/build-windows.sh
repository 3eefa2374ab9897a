#!/usr/bin/env bash
# Cross-builds the service for 64-bit Windows into build-windows/: vorodor.exe with its DLLs
# (libcrypto-3-x64.dll, libssl-3-x64.dll, the legacy provider legacy.dll) and web/, the zip of them
# (build-windows/vorodor-<version>-windows-x64.zip), and the Windows tests. Installs the mingw-w64
# toolchain and Wine when missing, builds the libraries from Debian's source packages into the user's
# cache (once per set of versions: see scripts/windows/deps.sh). Prints the dependency folder.
# VORODOR_JOBS limits the parallel jobs (at most 8); VORODOR_TESTS=OFF leaves the tests out. The
# objects are kept by ccache in the same cache folder, so a later build, also in another clone of the
# repository, compiles only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/windows/common.sh
. scripts/windows/common.sh
scripts/setup.sh --windows >&2
deps=$(scripts/windows/deps.sh)
export CCACHE_DIR=$win_cache/ccache CCACHE_BASEDIR=$win_repo CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-2G}
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DVORODOR_WINDOWS_DEPS="$deps" -DVORODOR_TESTS="${VORODOR_TESTS:-ON}" >/dev/null
cmake --build build-windows --parallel "$win_jobs" >&2
echo "$deps"
