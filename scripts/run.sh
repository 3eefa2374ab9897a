#!/usr/bin/env bash
# Installs what running needs and is missing, builds only the service, the emulator and its libraries
# and the pages (no tests), and runs the service in the foreground with its defaults
# (http://127.0.0.1:3080). Extra arguments go to the service. VORODOR_JOBS limits the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --runtime
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORODOR_TESTS=OFF >/dev/null
cmake --build build --parallel "${VORODOR_JOBS:-$(nproc)}" --target runtime
exec build/vorodor "$@"
