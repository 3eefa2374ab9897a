# The Debian packages that scripts/setup.sh installs; nothing is downloaded.
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(CXXSERIAL REQUIRED IMPORTED_TARGET cxx-serial)
pkg_check_modules(PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)

# The serial library's header includes <serial/v8stdint.h>, which its package does not ship.
set(VORODOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(WRITE ${VORODOR_GENERATED_DIR}/serial/v8stdint.h "#include <cstdint>\n")
