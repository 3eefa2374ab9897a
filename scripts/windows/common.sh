# shellcheck shell=bash
# Shared by the Windows build scripts (sourced): the cache folder, the cross tools and the job count.
win_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win_cache=${XDG_CACHE_HOME:-$HOME/.cache}/vorodor-windows
win_triple=x86_64-w64-mingw32
win_toolchain=$win_repo/cmake/mingw-w64-x86_64.cmake
# Other builds share the machine: never more than 8 jobs.
win_jobs=${VORODOR_JOBS:-$(nproc)}
[ "$win_jobs" -le 8 ] || win_jobs=8

say() { echo "windows: $*" >&2; }
die() {
    say "$*"
    exit 1
}
