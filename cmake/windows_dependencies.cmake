# The Windows build's dependencies, under the names cmake/dependencies.cmake gives the Linux ones, so
# targets link them alike. The compiled libraries come from the cache that scripts/build-windows.sh
# fills (VORODOR_WINDOWS_DEPS); the header-only ones from Debian's headers through the cache's folder
# of links. No Debian CMake package config is used: they add -I/usr/include.
set(VORODOR_WINDOWS_DEPS "" CACHE PATH "Dependency folder made by scripts/build-windows.sh")
if(NOT EXISTS "${VORODOR_WINDOWS_DEPS}/versions.txt")
  message(FATAL_ERROR "VORODOR_WINDOWS_DEPS (${VORODOR_WINDOWS_DEPS}) is not a dependency folder of scripts/build-windows.sh")
endif()
set(vorodor_deps ${VORODOR_WINDOWS_DEPS})
# Generated headers (version, installed folders); the serial library ships its v8stdint.h itself.
set(VORODOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

find_package(Threads REQUIRED)

function(vorodor_windows_library name type)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "LOCATION;IMPLIB" "INCLUDES;DEFINES;LINKS")
  add_library(${name} ${type} IMPORTED)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${arg_INCLUDES}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${arg_LINKS}")
  if(arg_LOCATION)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${arg_LOCATION})
  endif()
  if(arg_IMPLIB)
    set_target_properties(${name} PROPERTIES IMPORTED_IMPLIB ${arg_IMPLIB})
  endif()
endfunction()

# Boost.Asio needs Winsock (mingw-w64 targets Windows 10 unless _WIN32_WINNT says otherwise). Its
# reactor instead of I/O completion ports: a socket bound to a completion port stays bound to that
# loop, while the listener accepts on the main loop and hands each connection to a worker loop.
vorodor_windows_library(Boost::headers INTERFACE INCLUDES ${vorodor_deps}/include-links
  DEFINES BOOST_ASIO_DISABLE_IOCP LINKS ws2_32 mswsock)
vorodor_windows_library(nlohmann_json::nlohmann_json INTERFACE INCLUDES ${vorodor_deps}/include-links)
# Debian's spdlog is set up for an external fmt, used here header-only.
vorodor_windows_library(fmt::fmt-header-only INTERFACE INCLUDES ${vorodor_deps}/include-links DEFINES FMT_HEADER_ONLY=1)
vorodor_windows_library(spdlog::spdlog INTERFACE INCLUDES ${vorodor_deps}/include-links
  LINKS fmt::fmt-header-only Threads::Threads)

vorodor_windows_library(OpenSSL::Crypto SHARED INCLUDES ${vorodor_deps}/include
  LOCATION ${vorodor_deps}/bin/libcrypto-3-x64.dll IMPLIB ${vorodor_deps}/lib/libcrypto.dll.a)
vorodor_windows_library(OpenSSL::SSL SHARED INCLUDES ${vorodor_deps}/include
  LOCATION ${vorodor_deps}/bin/libssl-3-x64.dll IMPLIB ${vorodor_deps}/lib/libssl.dll.a LINKS OpenSSL::Crypto)
# PC/SC is the system's own smart-card API (winscard), under the name of pcsc-lite's package.
vorodor_windows_library(PkgConfig::PCSCLITE INTERFACE LINKS winscard)
vorodor_windows_library(PkgConfig::HIDAPI STATIC INCLUDES ${vorodor_deps}/include ${vorodor_deps}/include/hidapi
  LOCATION ${vorodor_deps}/lib/libhidapi.a)
vorodor_windows_library(PkgConfig::LIBUSB STATIC INCLUDES ${vorodor_deps}/include ${vorodor_deps}/include/libusb-1.0
  LOCATION ${vorodor_deps}/lib/libusb-1.0.a)
vorodor_windows_library(GTest::gtest STATIC INCLUDES ${vorodor_deps}/include LOCATION ${vorodor_deps}/lib/libgtest.a
  LINKS Threads::Threads)
vorodor_windows_library(GTest::gtest_main STATIC LOCATION ${vorodor_deps}/lib/libgtest_main.a LINKS GTest::gtest)
vorodor_windows_library(GTest::gmock STATIC INCLUDES ${vorodor_deps}/include LOCATION ${vorodor_deps}/lib/libgmock.a
  LINKS GTest::gtest)
vorodor_windows_library(PkgConfig::CXXSERIAL STATIC INCLUDES ${vorodor_deps}/include ${vorodor_deps}/include/serial
  LOCATION ${vorodor_deps}/lib/libcxx-serial.a LINKS setupapi)

# The DLLs a program ships: the OpenSSL libraries, and the legacy provider in the program's folder,
# where the service points OpenSSL's provider search.
set(VORODOR_WINDOWS_PROGRAM_DLLS ${vorodor_deps}/bin/libcrypto-3-x64.dll ${vorodor_deps}/bin/libssl-3-x64.dll)
set(VORODOR_WINDOWS_MODULE_DLLS ${vorodor_deps}/lib/ossl-modules/legacy.dll)

# Links the C and C++ runtimes into a program (no libstdc++/libgcc/winpthread DLLs to ship) and copies
# the DLLs it needs next to it, the legacy provider too: the service points OpenSSL's provider search at
# its own folder. OpenSSL stays a DLL: its import libraries are linked by full path.
function(vorodor_windows_program target)
  target_link_options(${target} PRIVATE -static)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORODOR_WINDOWS_PROGRAM_DLLS} $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORODOR_WINDOWS_MODULE_DLLS} $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
