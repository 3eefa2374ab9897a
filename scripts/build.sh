#!/usr/bin/env bash
# Configures and builds everything, tests included, into build/ (or the folder given as $1, with extra
# CMake options after it).
# VORODOR_JOBS limits the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORODOR_TESTS=ON "$@" >/dev/null
cmake --build "$dir" --parallel "${VORODOR_JOBS:-$(nproc)}"
