// Finding the serial port of a serial reader: the configured port, else the
// port where the family was last found in this process, else every listed port.
#pragma once

#include <functional>
#include <string>

#include "reader/transport/serial_port.hpp"

namespace Dovrel {

enum class SerialFamily { Ks, Td };

// Process-wide memory of the port where the last search by listing found a reader.
std::string lastFoundPort(SerialFamily family);
void setLastFoundPort(SerialFamily family, const std::string& port);

struct SerialSearch {
    SerialFamily family;
    // Empty: search.
    std::string configuredPort;
    // Only CH340 bridges are candidates when listing.
    bool ch340Only;
    // Runs on the selected port; leaves it open on success and closed on failure.
    std::function<bool()> probe;
};

// With keepPortOpen 0 a found port is closed again and marked for opening
// around every exchange.
bool searchSerialPort(SerialPort& port, const SerialSearch& search, bool keepPortOpen);

}  // namespace Dovrel
