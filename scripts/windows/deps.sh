#!/usr/bin/env bash
# Builds the Windows dependencies from Debian's source packages into
# ${XDG_CACHE_HOME:-~/.cache}/vorodor-windows/<key>/ and prints that folder. The key is made from the
# versions picked, the cross toolchain's versions and the build recipes, so a machine builds each set
# once. A set is built in a work folder and renamed into place when complete, so an interrupted build
# never leaves a folder that looks finished. VORODOR_WINDOWS_REFRESH=1 refreshes the source lists now
# (they are otherwise refreshed once a day).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows/common.sh
. "$here/common.sh"
# shellcheck source=scripts/windows/sources.sh
. "$here/sources.sh"
# shellcheck source=scripts/windows/recipes.sh
. "$here/recipes.sh"

# Source package, the recipe that builds it.
libraries=(
    "openssl build_openssl"
    "hidapi build_hidapi"
    "libusb-1.0 build_libusb"
    "libcxx-serial build_serial"
    "googletest build_googletest"
)
toolchain_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

mkdir -p "$win_cache"
exec 9>"$win_cache/lock"
flock -w 1800 9 || die "another build holds $win_cache/lock"
# Holding the lock, any work folder left is from a build that was killed.
rm -rf "$win_cache"/.work-* "$win_cache"/sources/.fetch-* "$win_cache"/sources/*.upstream.tmp

apt_refresh
manifest=""
declare -A picked
for entry in "${libraries[@]}"; do
    read -r pkg recipe <<<"$entry"
    fetch_source "$pkg"
    picked[$pkg]=$src_files
    manifest+="$pkg $src_version $src_kind"$'\n'
done
for pkg in "${toolchain_packages[@]}"; do
    manifest+="$pkg $(dpkg-query -W -f='${Version}' "$pkg")"$'\n'
done
manifest+="recipes $(cat "$here/recipes.sh" "$here/serial/"* "$win_toolchain" | sha256sum | cut -c1-16)"$'\n'
key=$(printf '%s' "$manifest" | sha256sum | cut -c1-16)
final=$win_cache/$key

if [ -d "$final" ]; then
    say "dependencies cached in $final"
    echo "$final"
    exit 0
fi

work=$(mktemp -d "$win_cache/.work-XXXXXX")
# A failed build keeps its logs; the rest of the work folder goes.
clean_up() {
    rm -rf "$win_cache/failed-logs"
    [ -d "$final" ] || mv "$work/logs" "$win_cache/failed-logs"
    rm -rf "$work"
}
trap clean_up EXIT
mkdir -p "$work/logs" "$work/src"
stage=$work/stage
say "building the dependencies into $final ($win_jobs jobs)"
for entry in "${libraries[@]}"; do
    read -r pkg recipe <<<"$entry"
    started=$SECONDS
    unpack_source "${picked[$pkg]}" "$work/src/$pkg"
    "$recipe" "$work/src/$pkg" "$final" "$stage"
    say "$pkg built in $((SECONDS - started)) s"
done
link_headers "$stage$final/include-links"
printf '%s' "$manifest" >"$stage$final/versions.txt"
mv "$stage$final" "$final"
say "dependencies built in $final"
echo "$final"
