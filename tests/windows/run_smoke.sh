#!/usr/bin/env bash
# Runs the smoke program of the Windows build (scripts/build-windows.sh made it) under Wine and checks
# each line it prints: the toolchain and the cached dependencies work. Run by scripts/test-windows.sh
# with Wine started, or alone (it then builds, and starts and stops Wine itself).
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/windows/wine.sh
. scripts/windows/wine.sh
if [ -z "${VORODOR_WINDOWS_DEPS:-}" ]; then
    VORODOR_WINDOWS_DEPS=$(scripts/build-windows.sh)
    own_wine=1
fi
deps=$VORODOR_WINDOWS_DEPS

# The versions the program must report are the upstream parts of the Debian versions picked.
upstream_version() {
    local v
    v=$(awk -v pkg="$1" '$1 == pkg {print $2}' "$deps/versions.txt")
    v=${v#*:}
    echo "${v%-*}"
}
declare -A expected=(
    [openssl]=$(upstream_version openssl)
    [sha256]=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    [legacy]=loaded
    [md4]=a448017aaf21d8525fc10ae87aa6729d
    [tls]=tls1.3
    [asio]=ping
    [json]='{"ack":"1","code":0,"msg":"完成"}'
    [spdlog]='info 2 readers, 0x9000'
    [hidapi]=$(upstream_version hidapi)
    [libusb]=$(upstream_version libusb-1.0)
    [libusb_init]=ok
    [serial_missing_port]=refused
)

if [ -n "${own_wine:-}" ]; then
    started=$SECONDS
    wine_start "$PWD/build-windows/wine-prefix"
    echo "windows smoke: Wine ready in $((SECONDS - started)) s"
fi
status=0
output=$(cd build-windows && unset OPENSSL_MODULES OPENSSL_CONF && wine_run 60 windows_smoke.exe) ||
    status=$?
[ -z "${own_wine:-}" ] || wine_stop

declare -A got=()
while IFS='=' read -r name value; do
    got[$name]=${value%$'\r'}
done <<<"$output"

passed=0 failed=0
for name in $(printf '%s\n' "${!expected[@]}" | sort); do
    if [ "${got[$name]-}" = "${expected[$name]}" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED $name: expected '${expected[$name]}', got '${got[$name]-<nothing>}'"
    fi
done
if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "FAILED windows_smoke.exe exited with $status"
fi
echo "windows smoke: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
