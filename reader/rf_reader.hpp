// The reader of one slot: owns the driver of the current device type, opens
// and probes it, and offers the reader-level operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reader/irf_reader.hpp"
#include "reader/ks_reader_ch340.hpp"
#include "reader/ks_reader_serial.hpp"
#include "reader/lx_reader_hid.hpp"
#include "reader/pv_reader_hid.hpp"
#include "reader/td_reader_ch9326.hpp"
#include "reader/td_reader_serial.hpp"

// Handle of the RFID library's reader; 0 = closed.
using RfidHandle = std::uintptr_t;

// createDriver comes first, because the open functions expect the driver of devType to exist.
// Closing keeps that driver, so the same object can be opened again.
class RfReader : public Dovrel::IRfReader {
public:
    static constexpr const char* kDefaultRfidConnection = "RDType=RL8000;CommType=USB;AddrMode=0;SerNum=";

    RfReader() = default;
    RfReader(const RfReader&) = delete;
    RfReader& operator=(const RfReader&) = delete;
    ~RfReader() override;

    bool setRfType(std::uint8_t type, bool force) override;
    int reservedQuery() override;
    bool open() override;
    void close() override;
    void reservedHookFirst() override;
    void reservedHookSecond() override;
    bool beep(std::uint8_t ms) override;
    bool setLed(std::uint8_t n) override;
    bool resetRf() override;
    bool isTransportOpen(Dovrel::IUsb* transport) override;
    void closeTransport(Dovrel::IUsb* transport) override;

    bool createDriver(std::uint8_t type);
    bool setPort(std::uint8_t type, const std::string& text);
    bool openCurrent();
    // Tries the current type, then others when autoDetect is set; the search replaces the driver
    // and devType as it goes.
    bool openAny();
    // With force false a failed first open ends the call; with true the probe and one more open
    // still follow.
    bool openWithProbe(bool force);
    bool readVersion(std::string& out);
    bool setLeds(std::int8_t yellow, std::int8_t green);

    std::uint8_t keepPortOpen = 1;
    std::uint8_t autoDetect = 0;
    std::uint8_t devType = 0;
    // Active RF protocol bit, 0 for none; setRfType compares against it to skip or refuse a
    // switch.
    std::uint8_t rfMode = 0;
    // Put back to 0xFF by createDriver, close and resetRf.
    std::uint8_t cardState = 0xFF;
    // Borrowed from the unique_ptr that owns the driver; createDriver sets at most one of
    // pvCurrent, tdCurrent and lxCurrent.
    Dovrel::IPVReader* pvCurrent = nullptr;
    std::unique_ptr<Dovrel::PVReaderHid> pvHid;
    std::unique_ptr<Dovrel::KSReaderCH340> ksCh340;
    std::unique_ptr<Dovrel::KSReaderSerial> ksSerial;
    std::string ksSerialPort;
    Dovrel::ITDKmrReader* tdCurrent = nullptr;
    std::unique_ptr<Dovrel::TDReaderCH9326> tdCh9326;
    std::unique_ptr<Dovrel::TDReaderSerial> tdSerial;
    std::string tdSerialPort;
    Dovrel::ILXReader* lxCurrent = nullptr;
    std::unique_ptr<Dovrel::LXReaderHid> lxHid;
    std::string rfidConnection = kDefaultRfidConnection;
    RfidHandle rfidHandle = 0;

private:
    void destroyDriver();
    // The identity probe: the family's version command.
    bool probe();
    // The serial probes run as callbacks of the port search and close the port again when they
    // fail.
    bool probeKsSerial();
    bool probeTdSerial();
    bool negotiateCh340();
    bool setKsLineSpeed57600();
    // The USB-attached transport of the current type, or null.
    Dovrel::IUsb* usbTransport();
};
