// Opening, probing and closing the reader, and the search over device types.
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <thread>

#include "reader/device_ids.hpp"
#include "reader/reader_commands.hpp"
#include "reader/rf_reader.hpp"
#include "reader/serial_port_search.hpp"

namespace cmd = Dovrel::reader_commands;

namespace {

constexpr std::uint32_t kKsLineSpeed = 57600;
constexpr std::uint32_t kKsFallbackSpeed = 9600;
// The KS reader needs this long to switch its line speed.
constexpr auto kLineSpeedSwitchPause = std::chrono::milliseconds(200);
constexpr int kCh340Interface = 0;

// Types tried by the automatic search after the TD CH9326 reader.
constexpr std::array<std::uint8_t, 5> kSearchOrder{
    Dovrel::kDeviceLxHid, Dovrel::kDevicePvHid, Dovrel::kDeviceKsCh340,
    Dovrel::kDeviceTdSerial, Dovrel::kDeviceKsSerial,
};

}  // namespace

// Forced, so even a failed first open gets a second round.
bool RfReader::open() { return openWithProbe(true); }

Dovrel::IUsb* RfReader::usbTransport() {
    switch (devType) {
    case Dovrel::kDeviceLxHid: return lxHid.get();
    case Dovrel::kDeviceTdCh9326: return tdCh9326.get();
    case Dovrel::kDevicePvHid: return pvHid.get();
    case Dovrel::kDeviceKsCh340: return ksCh340.get();
    default: return nullptr;
    }
}

// Goes out at the speed the host side uses now, so the caller sets that first. Success also shows
// that both ends share this speed.
bool RfReader::setKsLineSpeed57600() {
    const std::uint8_t data[] = {cmd::pv::kLineSpeed57600};
    return pvCurrent->exchange(cmd::pv::kSetLineSpeed, data) == 0;
}

bool RfReader::probeKsSerial() {
    ksSerial->setLineSpeed(kKsLineSpeed);
    ksSerial->openPort();
    if (ksSerial->exchange(cmd::pv::kVersion, {}) == 0) return true;
    // A reader fresh from power-up still listens at 9600 baud: move it to 57600.
    ksSerial->setLineSpeed(kKsFallbackSpeed);
    if (setKsLineSpeed57600()) {
        // The host follows the reader to the new speed before the pause, and the version exchange
        // then confirms the switch.
        ksSerial->setLineSpeed(kKsLineSpeed);
        std::this_thread::sleep_for(kLineSpeedSwitchPause);
        if (ksSerial->exchange(cmd::pv::kVersion, {}) == 0) return true;
    }
    ksSerial->closePort();
    return false;
}

bool RfReader::probeTdSerial() {
    if (tdSerial->openPort() && tdSerial->exchange(cmd::td::kVersion, {}) == 0) return true;
    tdSerial->closePort();
    return false;
}

// The set-speed command doubles as the link test: answered at 57600, the reader is ready.
// Otherwise it is sent at 9600, the bridge is reset, and a second answer at 57600 is required,
// because the one at 9600 shows only that the command arrived.
bool RfReader::negotiateCh340() {
    Dovrel::KSReaderCH340& bridge = *ksCh340;
    if (bridge.setBaudRate(kKsLineSpeed) != 0) return false;
    if (setKsLineSpeed57600()) return true;
    // The reader may still run at 9600 baud: tell it to switch, then follow it.
    if (bridge.setBaudRate(kKsFallbackSpeed) != 0 || !setKsLineSpeed57600()) return false;
    bridge.resetDevice();
    if (bridge.setBaudRate(kKsLineSpeed) != 0) return false;
    if (setKsLineSpeed57600()) return true;
    bridge.setBaudRate(kKsFallbackSpeed);
    if (setKsLineSpeed57600()) bridge.resetDevice();
    return false;
}

// A transport already open is reused, but the CH9326 setup and the CH340 speed negotiation still
// run on each call and can make it fail.
bool RfReader::openCurrent() {
    bool ok = false;
    switch (devType) {
    case Dovrel::kDeviceLxHid:
        ok = lxHid->isOpen() || lxHid->openById(Dovrel::kLxReaderId);
        break;
    case Dovrel::kDeviceKsSerial:
        ok = ksSerial->isPortOpen();
        // The mode is recorded here because setRfType has no command for the PV family. Only a
        // fresh open sets it; a port found open keeps the mode it has.
        if (!ok && searchSerialPort(*ksSerial, {Dovrel::SerialFamily::Ks, ksSerialPort, true, [this] { return probeKsSerial(); }},
                                    keepPortOpen != 0)) {
            ok = true;
            rfMode = Dovrel::kRfIso14443A;
        }
        break;
    case Dovrel::kDeviceTdCh9326:
        // The bridge forgets its line settings, so they are sent on every open.
        ok = (tdCh9326->isOpen() || tdCh9326->openById(Dovrel::kCh9326BridgeId)) && tdCh9326->configureBridge();
        break;
    case Dovrel::kDevicePvHid:
        ok = pvHid->isOpen() || pvHid->openById(Dovrel::kPvReaderId);
        if (ok) rfMode = Dovrel::kRfIso14443A;
        break;
    case Dovrel::kDeviceTdSerial:
        ok = tdSerial->isPortOpen() ||
             searchSerialPort(*tdSerial, {Dovrel::SerialFamily::Td, tdSerialPort, false, [this] { return probeTdSerial(); }},
                              keepPortOpen != 0);
        break;
    case Dovrel::kDeviceKsCh340:
        ok = (ksCh340->isOpen() || ksCh340->openById(Dovrel::kCh340BridgeId, kCh340Interface)) && negotiateCh340();
        if (ok) rfMode = Dovrel::kRfIso14443A;
        break;
    case Dovrel::kDeviceRfidLibrary:
        spdlog::warn("the RFID-library reader cannot be opened in this build");
        break;
    default:
        break;
    }
    // close also clears rfMode and cardState, so a failed open leaves no mode behind.
    if (!ok) close();
    return ok;
}

// With autoDetect set, the search swaps drivers type by type and stops at the first that opens.
// The TD CH9326 goes first unless it was the type just tried. For the HID readers opening alone
// counts here; openWithProbe checks that they answer.
bool RfReader::openAny() {
    if (openCurrent()) return true;
    if (autoDetect == 0) return false;
    bool found = false;
    if (devType != Dovrel::kDeviceTdCh9326) {
        createDriver(Dovrel::kDeviceTdCh9326);
        close();
        found = openCurrent();
    }
    for (std::size_t i = 0; !found && i < kSearchOrder.size(); ++i) {
        createDriver(kSearchOrder[i]);
        close();
        found = openCurrent();
    }
    // A fruitless search ends on the TD CH9326, the type createDriver picks for kDeviceAuto.
    if (!found) createDriver(Dovrel::kDeviceTdCh9326);
    // createDriver with a concrete type cleared this flag; unless it is set again, the next
    // openAny would not search.
    autoDetect = 1;
    return found;
}

bool RfReader::probe() {
    if (pvCurrent != nullptr) return pvCurrent->exchange(cmd::pv::kVersion, {}) == 0;
    if (tdCurrent != nullptr) return tdCurrent->exchange(cmd::td::kVersion, {}) == 0;
    if (lxCurrent != nullptr) {
        return lxCurrent->exchange(cmd::lx::kVersion, cmd::lx::kReaderClass, cmd::lx::kReaderParameter,
                                   cmd::lx::kVersionData) == 0;
    }
    return false;
}

// An open transport does not prove that the reader answers, so a failed probe closes it and one
// more open and probe follow. A second failure leaves the reader closed.
bool RfReader::openWithProbe(bool force) {
    if (!openAny() && !force) return false;
    if (probe()) return true;
    close();
    if (!openAny()) return false;
    if (probe()) return true;
    close();
    return false;
}

// Closes the transport but keeps the driver object. With rfMode at 0, the next setRfType on a TD
// or LX reader sends its command again instead of trusting the old mode.
void RfReader::close() {
    rfMode = 0;
    cardState = 0xFF;
    switch (devType) {
    case Dovrel::kDeviceKsSerial:
        if (ksSerial) {
            ksSerial->openPerExchange = 0;
            ksSerial->closePort();
        }
        break;
    case Dovrel::kDeviceTdSerial:
        if (tdSerial) {
            tdSerial->openPerExchange = 0;
            tdSerial->closePort();
        }
        break;
    case Dovrel::kDeviceRfidLibrary:
        rfidHandle = 0;
        break;
    default:
        closeTransport(usbTransport());
        break;
    }
}
