// One device type's driver as the reader owns it: it opens and closes its device, and brings its frame
// family's commands bound to itself. Each driver class also derives from its family's frame base and
// its transport.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/reader_family.hpp"
#include "reader/transport/open_failure.hpp"

namespace Dovrel {

// What opening may read and change of the reader that owns the driver.
struct OpenContext {
    // 0: a serial port found by the search is opened and closed around every exchange.
    std::uint8_t keepPortOpen;
    // The configured serial port of the type; empty: search.
    const std::string& port;
    std::uint8_t& rfMode;
};

class ReaderDriver {
public:
    ReaderDriver() = default;
    ReaderDriver(const ReaderDriver&) = delete;
    ReaderDriver& operator=(const ReaderDriver&) = delete;
    virtual ~ReaderDriver() = default;

    // Opens the device unless it is open, and readies it; false leaves closing to the reader.
    virtual bool openDevice(OpenContext& context) = 0;
    // Closes the device; errors of the port library are swallowed.
    virtual void closeDevice() = 0;
    // After a failed openDevice: why, as its transport saw it (None: the device opened, but readying it failed).
    virtual OpenFailure openFailure() const { return OpenFailure::Unknown; }
    virtual IReaderFamily& family() = 0;
};

}  // namespace Dovrel
