# shellcheck shell=bash
# How each compiled dependency is cross-built (sourced by deps.sh). Each build_<name> gets the unpacked
# source folder, the final prefix (written into .pc files) and the staging folder it installs under
# (DESTDIR), and logs to $work/logs/<name>.log. Editing this file gives the cache a new key.

# Runs a step with its output in the library's log; on failure shows the end of the log.
logged() {
    local name=$1
    shift
    if ! "$@" >>"$work/logs/$name.log" 2>&1; then
        tail -n 40 "$work/logs/$name.log" >&2
        die "$name: '$*' failed (logs in $win_cache/failed-logs)"
    fi
}

cmake_library() {
    local name=$1 src=$2 prefix=$3 stage=$4
    shift 4
    logged "$name" cmake -S "$src" -B "$src/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
    logged "$name" cmake --build "$src/build-windows" --parallel "$win_jobs"
    DESTDIR=$stage logged "$name" cmake --install "$src/build-windows"
}

# Shared libraries: libcrypto-3-x64.dll, libssl-3-x64.dll and the providers as DLLs (the legacy
# provider can only be a module). The configuration, engine and module folders compiled into libcrypto
# are OpenSSL's own Windows defaults, writable only by administrators: the cache path would become a
# folder on the current drive that any user could create and fill with a configuration that loads DLLs.
build_openssl() {
    local src=$1 prefix=$2 stage=$3
    local windirs=(
        "OPENSSLDIR=C:/Program Files/Common Files/SSL"
        "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
        "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules"
    )
    (
        cd "$src"
        logged openssl ./Configure mingw64 --cross-compile-prefix="$win_triple-" no-tests shared \
            --prefix="$prefix" --libdir=lib CC=gcc-posix
        # One goal per make call: build_sw and install_sw together race.
        logged openssl make -j"$win_jobs" build_sw "${windirs[@]}"
        logged openssl make install_sw DESTDIR="$stage"
    )
    if grep -q -F "$prefix" "$stage$prefix/bin/libcrypto-3-x64.dll"; then
        die "openssl: libcrypto still names the cache folder"
    fi
}

# The Windows backend (it loads hid.dll and cfgmgr32.dll when hid_init runs).
build_hidapi() {
    cmake_library hidapi "$@" -DHIDAPI_BUILD_HIDTEST=OFF
}

# The WinUSB backend, installed from the top level so that libusb-1.0.pc is installed too.
build_libusb() {
    local src=$1 prefix=$2 stage=$3
    (
        cd "$src"
        logged libusb ./configure --host="$win_triple" CC="$win_triple-gcc-posix" --prefix="$prefix" \
            --disable-shared --enable-static
        logged libusb make -j"$win_jobs"
        logged libusb make install DESTDIR="$stage"
    )
}

# Its own build files need ROS tooling: a small CMake file of ours instead. win.cc gets one fix (see
# serial/win-port-prefix.patch).
build_serial() {
    local src=$1
    cp "$win_repo/scripts/windows/serial/CMakeLists.txt" "$src/CMakeLists.txt"
    logged serial patch -p1 --forward -d "$src" -i "$win_repo/scripts/windows/serial/win-port-prefix.patch"
    cmake_library serial "$@"
}

# GoogleTest and GoogleMock for the unit tests that run under Wine.
build_googletest() {
    cmake_library googletest "$@" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The header-only libraries come straight from Debian's headers through a folder of links, so the cross
# compiler never sees the rest of /usr/include.
link_headers() {
    local into=$1 name
    mkdir -p "$into"
    for name in boost nlohmann spdlog fmt; do
        [ -d "/usr/include/$name" ] || die "/usr/include/$name is missing (scripts/setup.sh --windows installs it)"
        ln -s "/usr/include/$name" "$into/$name"
    done
}
