#!/usr/bin/env bash
# Runs one Windows program under Wine with the settings of scripts/windows/wine.sh: CMake's emulator
# for the Windows tests (ctest). The prefix and its server are the caller's (WINEPREFIX, wine_start).
set -euo pipefail
# shellcheck source=scripts/windows/wine.sh
. "$(dirname "$0")/wine.sh"
[ -n "${WINEPREFIX:-}" ] || { echo "wine-run.sh: WINEPREFIX is not set (scripts/test-windows.sh sets it)" >&2; exit 2; }
exec "$wine_loader" "$@"
