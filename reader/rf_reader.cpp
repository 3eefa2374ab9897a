/*
 * Keeps one driver for the chosen device type and turns reader-level requests into that driver's
 * commands. createDriver fills one owner and points one of pvCurrent, tdCurrent and lxCurrent at
 * it; the operations then branch on whichever is set. The RFID library type is accepted without a
 * driver, so those operations find none and fail. rfMode remembers the RF protocol in force.
 */
#include "reader/rf_reader.hpp"

#include <cstdio>
#include <span>
#include <string_view>

#include "reader/reader_commands.hpp"

namespace cmd = Dovrel::reader_commands;

namespace {

// Matches a single protocol bit: 2 finds the 'B' entry, while a combination such as 3 yields null.
const cmd::RfTypeCode* rfTypeCode(std::uint8_t type) {
    for (const auto& code : cmd::kRfTypeCodes) {
        if (code.rfType == type) return &code;
    }
    return nullptr;
}

void replaceFirst(std::string& text, std::string_view mark, std::string_view replacement) {
    const auto at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), replacement);
}

int lxReaderCommand(Dovrel::ILXReader& lx, std::uint8_t command, std::span<const std::uint8_t> data) {
    return lx.exchange(command, cmd::lx::kReaderClass, cmd::lx::kReaderParameter, data);
}

}  // namespace

RfReader::~RfReader() {
    close();
    destroyDriver();
}

int RfReader::reservedQuery() { return 0; }
void RfReader::reservedHookFirst() {}
void RfReader::reservedHookSecond() {}

bool RfReader::isTransportOpen(Dovrel::IUsb* transport) {
    return transport != nullptr && transport->isOpen();
}

void RfReader::closeTransport(Dovrel::IUsb* transport) {
    if (transport != nullptr) transport->close();
}

void RfReader::destroyDriver() {
    // The borrowed pointers are cleared before their owners are reset, so none is left pointing at
    // a freed driver.
    pvCurrent = nullptr;
    tdCurrent = nullptr;
    lxCurrent = nullptr;
    pvHid.reset();
    ksCh340.reset();
    ksSerial.reset();
    tdCh9326.reset();
    tdSerial.reset();
    lxHid.reset();
    rfidHandle = 0;
}

// The old driver is dropped first, even when the new type turns out to be unknown; devType then
// holds that type and no driver exists. kDeviceAuto starts with the TD CH9326 driver and sets
// autoDetect, while a concrete type clears it.
bool RfReader::createDriver(std::uint8_t type) {
    rfMode = 0;
    cardState = 0xFF;
    destroyDriver();
    autoDetect = type == Dovrel::kDeviceAuto ? 1 : 0;
    devType = type == Dovrel::kDeviceAuto ? std::uint8_t{Dovrel::kDeviceTdCh9326} : type;
    switch (devType) {
    case Dovrel::kDeviceLxHid:
        lxHid = std::make_unique<Dovrel::LXReaderHid>();
        lxCurrent = lxHid.get();
        return true;
    case Dovrel::kDeviceKsSerial:
        ksSerial = std::make_unique<Dovrel::KSReaderSerial>();
        pvCurrent = ksSerial.get();
        return true;
    case Dovrel::kDeviceTdCh9326:
        tdCh9326 = std::make_unique<Dovrel::TDReaderCH9326>();
        tdCurrent = tdCh9326.get();
        return true;
    case Dovrel::kDevicePvHid:
        pvHid = std::make_unique<Dovrel::PVReaderHid>();
        pvCurrent = pvHid.get();
        return true;
    case Dovrel::kDeviceTdSerial:
        tdSerial = std::make_unique<Dovrel::TDReaderSerial>();
        tdCurrent = tdSerial.get();
        return true;
    case Dovrel::kDeviceKsCh340:
        ksCh340 = std::make_unique<Dovrel::KSReaderCH340>();
        pvCurrent = ksCh340.get();
        return true;
    case Dovrel::kDeviceRfidLibrary:
        return true;
    default:
        return false;
    }
}

// Only stores the text for a later open; a port already open is not touched, and the setting
// outlives a change of driver.
bool RfReader::setPort(std::uint8_t type, const std::string& text) {
    switch (type) {
    case Dovrel::kDeviceKsSerial: ksSerialPort = text; return true;
    case Dovrel::kDeviceTdSerial: tdSerialPort = text; return true;
    case Dovrel::kDeviceRfidLibrary: rfidConnection = text; return true;
    default: return false;
    }
}

// A mode already active succeeds without a command, and a different one is refused unless force is
// set. PV drivers have no command here, so they depend on the mode openCurrent records. For type 2
// the TD reader gets 'B' and the LX reader gets 1.
bool RfReader::setRfType(std::uint8_t type, bool force) {
    if ((type & rfMode) != 0) return true;
    if (rfMode != 0 && !force) return false;
    const cmd::RfTypeCode* code = rfTypeCode(type);
    if (code == nullptr) return false;
    int result = -1;
    if (lxCurrent != nullptr) {
        const std::uint8_t data[] = {code->lxCode};
        result = lxReaderCommand(*lxCurrent, cmd::lx::kSetRfType, data);
    } else if (tdCurrent != nullptr) {
        // Cleared before the exchange, so after a failed TD switch no mode counts as active and
        // the next call sends the command again. A failed LX switch keeps the old mode.
        rfMode = 0;
        const std::uint8_t data[] = {code->tdLetter};
        result = tdCurrent->exchange(cmd::td::kSetRfType, data);
    } else {
        return false;
    }
    if (result != 0) return false;
    rfMode = type;
    return true;
}

bool RfReader::beep(std::uint8_t ms) {
    if (pvCurrent != nullptr) {
        // The PV HID reader counts in units of 3 ms, the KS readers in ms.
        const std::uint8_t data[] = {devType == Dovrel::kDevicePvHid ? static_cast<std::uint8_t>(ms / 3) : ms};
        return pvCurrent->exchange(cmd::pv::kBeep, data) == 0;
    }
    if (tdCurrent != nullptr) {
        // Half the milliseconds go out in one byte: 100 becomes 50, and 1 becomes 0.
        const std::uint8_t data[] = {static_cast<std::uint8_t>(ms / 2)};
        return tdCurrent->exchange(cmd::td::kBeep, data) == 0;
    }
    if (lxCurrent != nullptr) {
        const std::uint8_t data[] = {0x00, ms};
        return lxReaderCommand(*lxCurrent, cmd::lx::kBeep, data) == 0;
    }
    return false;
}

// Sends the code one above n: 0 gives kGreenOff, 1 kGreenOn and 2 kYellowOn, while 255 wraps to
// kYellowOff.
bool RfReader::setLed(std::uint8_t n) {
    if (tdCurrent == nullptr) return false;
    const std::uint8_t data[] = {static_cast<std::uint8_t>(n + 1)};
    return tdCurrent->exchange(cmd::td::kLed, data) == 0;
}

// A negative value leaves that LED alone, so two negatives send nothing and return true.
bool RfReader::setLeds(std::int8_t yellow, std::int8_t green) {
    if (tdCurrent == nullptr) return false;
    bool ok = true;
    if (yellow >= 0) {
        const std::uint8_t data[] = {yellow != 0 ? cmd::td::kYellowOn : cmd::td::kYellowOff};
        ok = tdCurrent->exchange(cmd::td::kLed, data) == 0 && ok;
    }
    if (green >= 0) {
        const std::uint8_t data[] = {green != 0 ? cmd::td::kGreenOn : cmd::td::kGreenOff};
        // The exchange stands left of ok so that green is still sent after yellow failed.
        ok = tdCurrent->exchange(cmd::td::kLed, data) == 0 && ok;
    }
    return ok;
}

bool RfReader::resetRf() {
    // Cleared before the command goes out, so the old state is gone even when the reset fails.
    cardState = 0xFF;
    if (pvCurrent != nullptr) {
        // The PV readers answer the RF reset inconsistently; its answer is not used.
        pvCurrent->exchange(cmd::pv::kResetRf, {});
        return true;
    }
    if (tdCurrent != nullptr) return tdCurrent->exchange(cmd::td::kResetRf, cmd::td::kResetRfData) == 0;
    if (lxCurrent != nullptr) return lxReaderCommand(*lxCurrent, cmd::lx::kResetRf, cmd::lx::kResetRfData) == 0;
    return false;
}

bool RfReader::readVersion(std::string& out) {
    if (pvCurrent != nullptr) {
        if (pvCurrent->exchange(cmd::pv::kVersion, {}) != 0) return false;
        if (pvCurrent->dataLength() > 0) {
            out.assign(reinterpret_cast<const char*>(pvCurrent->data()),
                       static_cast<std::size_t>(pvCurrent->dataLength()));
        }
        replaceFirst(out, "SK", "PV_");
        replaceFirst(out, "VERNO", "Kelmora");
        return true;
    }
    if (tdCurrent != nullptr) {
        if (tdCurrent->exchange(cmd::td::kVersion, {}) != 0) return false;
        // Answer bytes 01 2A give "ver:012A"; a length other than two gives "ver:0000" and keeps
        // the code from reading bytes that did not arrive.
        const bool twoBytes = tdCurrent->dataLength() == 2;
        const std::uint8_t* answer = tdCurrent->answerData();
        char text[16];
        std::snprintf(text, sizeof text, "ver:%02X%02X", twoBytes ? answer[0] : 0, twoBytes ? answer[1] : 0);
        out = text;
        return true;
    }
    if (lxCurrent != nullptr) {
        if (lxReaderCommand(*lxCurrent, cmd::lx::kVersion, cmd::lx::kVersionData) != 0) return false;
        if (lxCurrent->payloadLength() > 17) {
            out.assign(reinterpret_cast<const char*>(lxCurrent->payload()),
                       static_cast<std::size_t>(lxCurrent->payloadLength()));
        }
        return true;
    }
    return false;
}
