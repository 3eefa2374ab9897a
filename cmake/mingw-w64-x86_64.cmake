# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (its POSIX thread model, so std::thread and
# std::mutex work). Only the cross root is searched for libraries, headers and package configs: the
# Linux ones under /usr would bring -I/usr/include along. WIN32_LEAN_AND_MEAN is set per target, not
# here (hidapi's Windows backend needs the full headers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORODOR_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORODOR_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORODOR_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VORODOR_WINDOWS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORODOR_WINDOWS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests of the Windows build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh)
