#include "reader/transport/serial_port_search.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "reader/transport/serial_port_list.hpp"

namespace Dovrel {

namespace {

std::mutex lastFoundMutex;
std::string lastFoundKs;
std::string lastFoundTd;

std::string& lastFoundSlot(SerialFamily family)
{
    return family == SerialFamily::Ks ? lastFoundKs : lastFoundTd;
}

bool probeOn(SerialPort& port, const SerialSearch& search, const std::string& name)
{
    return port.selectPort(name) && search.probe();
}

bool probeListedPorts(SerialPort& port, const SerialSearch& search)
{
    for (const auto& info : listSerialPorts()) {
        if (search.ch340Only && !isCh340HardwareId(info.hardwareId))
            continue;
        if (probeOn(port, search, info.port)) {
            setLastFoundPort(search.family, info.port);
            return true;
        }
    }
    return false;
}

bool findPort(SerialPort& port, const SerialSearch& search)
{
    if (!search.configuredPort.empty())
        return probeOn(port, search, search.configuredPort);
    const std::string remembered = lastFoundPort(search.family);
    if (!remembered.empty()) {
        if (probeOn(port, search, remembered))
            return true;
        // The reader has moved or gone: forget the port and list again.
        spdlog::info("serial reader no longer answers on {}", remembered);
        setLastFoundPort(search.family, "");
    }
    return probeListedPorts(port, search);
}

}  // namespace

std::string lastFoundPort(SerialFamily family)
{
    std::lock_guard lock(lastFoundMutex);
    return lastFoundSlot(family);
}

void setLastFoundPort(SerialFamily family, const std::string& port)
{
    std::lock_guard lock(lastFoundMutex);
    lastFoundSlot(family) = port;
}

bool searchSerialPort(SerialPort& port, const SerialSearch& search, bool keepPortOpen)
{
    if (port.isPortOpen() || port.openPerExchange != 0)
        return true;
    if (!findPort(port, search))
        return false;
    if (!keepPortOpen) {
        port.openPerExchange = 1;
        port.closePort();
    }
    return true;
}

}  // namespace Dovrel
