#!/usr/bin/env bash
# The Windows part of the tests (scripts/test.sh runs it after the Linux part, whose build/vorodor-sim
# the serial-port test drives): cross-builds with scripts/build-windows.sh, then under Wine with one
# private prefix in build-windows/wine-prefix and a persistent wineserver: the smoke program of the
# dependencies, the unit tests built for Windows, the zip's file list, the end-to-end tests that run
# against vorodor.exe over loopback, and a serial reader of vorodor-sim on COM1. HID and USB readers
# and the port search cannot be tested under Wine (see the README). VORODOR_JOBS limits the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VORODOR_JOBS:-$(nproc)}
started=$SECONDS

echo "== Windows: cross build (dependencies cached in the user's cache folder)"
deps=$(scripts/build-windows.sh)
echo "windows: built in $((SECONDS - started)) s"

# shellcheck source=scripts/windows/wine.sh
. scripts/windows/wine.sh
prefix=$PWD/build-windows/wine-prefix
# COM1 is a fixed link that the serial test points at the emulator's pseudo-terminal; Wine reads its
# port table when its server starts.
export VORODOR_COM1_LINK=$prefix/com1-link
wine_start "$prefix"
"$wine_loader" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$VORODOR_COM1_LINK" /f >/dev/null
# Each program's LocalAppData follows VORODOR_TEST_APPDATA, so that every service the tests start keeps
# its own run directory (the end-to-end harness sets it per service).
"$wine_loader" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /t REG_EXPAND_SZ /d '%VORODOR_TEST_APPDATA%' /f >/dev/null
wine_stop
wine_start "$prefix"
mkdir -p build-windows/test-appdata
export VORODOR_TEST_APPDATA="Z:${PWD//\//\\}\\build-windows\\test-appdata"
echo "windows: Wine ready after $((SECONDS - started)) s"

echo "== Windows: smoke test of the cross-built dependencies"
VORODOR_WINDOWS_DEPS=$deps tests/windows/run_smoke.sh
echo "== Windows: unit tests under Wine"
ctest --test-dir build-windows -L unit --output-on-failure -j "$jobs"
echo "== Windows: the zip, end-to-end tests against vorodor.exe and the serial reader on COM1"
VORODOR_BUILD_DIR=$PWD/build-windows VORODOR_WINE_LOADER=$wine_loader VORODOR_LINUX_BUILD_DIR=$PWD/build \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/windows \
    tests/e2e/test_websocket.py tests/e2e/test_udp.py tests/e2e/test_tls.py tests/e2e/test_http.py \
    tests/e2e/test_commands.py
echo "windows: done in $((SECONDS - started)) s"
