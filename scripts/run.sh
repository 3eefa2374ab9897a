#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service in the foreground with its defaults
# (http://127.0.0.1:3080). Extra arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/vorodor "$@"
