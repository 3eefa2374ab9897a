// The registry of device types: one row per device type, and the only place that tells the types apart.
// A row names how to make the type's driver (which brings its frame family's commands and card
// operations), which text of the reader setPort writes for it, and whether the automatic search tries it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "reader/driver/reader_driver.hpp"

class RfReader;

namespace Dovrel {

struct DeviceTypeRow {
    std::uint8_t type;
    // How the log names the type.
    const char* name;
    // Null: the type is known but has no driver in this build, so it never opens.
    std::unique_ptr<ReaderDriver> (*makeDriver)();
    // The reader's serial port name or connection string for the type; null: setPort refuses the type.
    std::string RfReader::*port;
    // Tried by the automatic search, in the registry's order.
    bool searched;
};

// Null for a code that names no device type.
const DeviceTypeRow* findDeviceType(std::uint8_t type);

// The types the automatic search tries, in order; a reader created for the search starts with the first.
std::span<const std::uint8_t> searchOrder();

}  // namespace Dovrel
