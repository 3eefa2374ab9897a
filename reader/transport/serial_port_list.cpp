/*
 * Copies the serial library's port list into SerialPortInfo records, skipping names that contain
 * LPT, and recognises CH340 bridges by hardware ID.
 */
#include "reader/transport/serial_port_list.hpp"

#include <serial.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace Dovrel {

std::vector<SerialPortInfo> listSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    try {
        for (auto& info : serial::list_ports()) {
            if (info.port.find("LPT") != std::string::npos)
                continue;
            ports.push_back({std::move(info.port), std::move(info.description), std::move(info.hardware_id)});
        }
    } catch (const std::exception& error) {
        spdlog::warn("serial port listing failed: {}", error.what());
        ports.clear();
    }
    return ports;
}

bool isCh340HardwareId(std::string_view hardwareId)
{
    const auto has = [&](std::string_view part) { return hardwareId.find(part) != std::string_view::npos; };
    // Either the joined vendor:product pair or the two separate VID_ and PID_ parts, both of which
    // must be present. The comparison is case-sensitive.
    return has("1a86:7523") || (has("VID_1A86") && has("PID_7523"));
}

}  // namespace Dovrel
