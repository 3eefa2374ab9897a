/*
 * Finds the port a reader answers on by selecting candidate names in turn and running the caller's
 * probe on each. The first success ends the search, while failures are merged into one cause that
 * is stored on the port at the end. A name remembered per family, shared by the whole process
 * under a mutex, lets a later search start where listing last succeeded.
 */
#include "reader/transport/serial_port_search.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "reader/transport/serial_port_list.hpp"

namespace Dovrel {

namespace {

std::mutex lastFoundMutex;
std::string lastFoundKs;
std::string lastFoundTd;

// Returns a reference to shared state, so the caller must hold lastFoundMutex for as long as it
// uses the result.
std::string& lastFoundSlot(SerialFamily family)
{
    return family == SerialFamily::Ks ? lastFoundKs : lastFoundTd;
}

// A failed probe notes on the port the most telling cause met so far: the port's own, or no answer
// when it opened.
bool probeOn(SerialPort& port, const SerialSearch& search, const std::string& name, OpenFailure& failure)
{
    if (!port.selectPort(name)) {
        failure = moreTelling(failure, OpenFailure::NoDevice);
        return false;
    }
    if (search.probe())
        return true;
    const OpenFailure cause = port.openFailure();
    failure = moreTelling(failure, cause == OpenFailure::None ? OpenFailure::NoAnswer : cause);
    return false;
}

bool probeListedPorts(SerialPort& port, const SerialSearch& search, OpenFailure& failure)
{
    for (const auto& info : listSerialPorts()) {
        if (search.ch340Only && !isCh340HardwareId(info.hardwareId))
            continue;
        if (probeOn(port, search, info.port, failure)) {
            setLastFoundPort(search.family, info.port);
            return true;
        }
    }
    return false;
}

bool findPort(SerialPort& port, const SerialSearch& search, OpenFailure& failure)
{
    // A configured port is the only candidate: its failure does not fall back to listing, and its
    // success is not remembered.
    if (!search.configuredPort.empty())
        return probeOn(port, search, search.configuredPort, failure);
    const std::string remembered = lastFoundPort(search.family);
    if (!remembered.empty()) {
        if (probeOn(port, search, remembered, failure))
            return true;
        // The reader has moved or gone: forget the port and list again.
        spdlog::info("serial reader no longer answers on {}", remembered);
        setLastFoundPort(search.family, "");
    }
    // The cause noted for the remembered port is carried into the listing, so it still counts if
    // no listed port answers.
    return probeListedPorts(port, search, failure);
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
    // No candidate port at all is no device.
    OpenFailure failure = OpenFailure::NoDevice;
    if (!findPort(port, search, failure)) {
        port.setOpenFailure(failure);
        return false;
    }
    port.setOpenFailure(OpenFailure::None);
    if (!keepPortOpen) {
        // Set only after probing, so that exchanges during the probe use the port as the probe
        // opened it. The flag also makes the next search return at once although the port is
        // closed by then.
        port.openPerExchange = 1;
        port.closePort();
    }
    return true;
}

}  // namespace Dovrel
