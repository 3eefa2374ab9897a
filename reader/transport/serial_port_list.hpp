// The serial ports the system offers, in the order the serial library lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Dovrel {

struct SerialPortInfo {
    std::string port;
    std::string description;
    std::string hardwareId;
};

// Printer ports are left out; a failing listing gives an empty list.
std::vector<SerialPortInfo> listSerialPorts();

// A CH340 USB-serial bridge, in either form of hardware ID the system reports.
bool isCh340HardwareId(std::string_view hardwareId);

}  // namespace Dovrel
