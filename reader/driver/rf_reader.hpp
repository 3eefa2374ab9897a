// The reader of one slot: owns the driver of the current device type, opens and probes it, and offers the
// reader-level operations through the driver's frame family.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reader/driver/irf_reader.hpp"
#include "reader/driver/reader_driver.hpp"

namespace Dovrel {
struct DeviceTypeRow;
}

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
    bool openAny();
    bool openWithProbe(bool force);
    bool readVersion(std::string& out);
    bool setLeds(std::int8_t yellow, std::int8_t green);

    // Why the last open failed: the most telling cause the attempt met, and where it met it.
    struct OpenFailureNote {
        Dovrel::OpenFailure cause = Dovrel::OpenFailure::None;
        const char* where = "";  // the device type's name, or "automatic search"
    };
    const OpenFailureNote& openFailure() const { return openFailure_; }
    // How the log names the current device type.
    const char* typeName() const;

    // The driver of the current device type; null when the type has none (or is unknown).
    Dovrel::ReaderDriver* driver() const { return driver_.get(); }
    // Its frame family's commands; null without a driver.
    Dovrel::IReaderFamily* family() const { return driver_ ? &driver_->family() : nullptr; }

    std::uint8_t keepPortOpen = 1;
    std::uint8_t autoDetect = 0;
    std::uint8_t devType = 0;
    std::uint8_t rfMode = 0;
    std::uint8_t cardState = 0xFF;
    // Serial port names of the KS and TD serial readers; empty: search.
    std::string ksSerialPort;
    std::string tdSerialPort;
    // A text the PC/SC reader's name contains; empty: the first reader.
    std::string pcscReaderName;
    // The RL8000's connection string; its driver holds the library's reader handle.
    std::string rfidConnection = kDefaultRfidConnection;

private:
    void destroyDriver();
    void noteOpenFailure(Dovrel::OpenFailure cause);
    // The identity probe: the family's version command.
    bool probe();

    // The registry row of devType; null for an unknown type.
    const Dovrel::DeviceTypeRow* row_ = nullptr;
    std::unique_ptr<Dovrel::ReaderDriver> driver_;
    OpenFailureNote openFailure_;
};
