// KS reader on a serial port, speaking the PV frame protocol.
#pragma once

#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/pv/pv_family.hpp"
#include "reader/transport/serial_port.hpp"

namespace Dovrel {

class KSReaderSerial : public IPVReader, public SerialPort, public ReaderDriver {
public:
    KSReaderSerial();

    // Searches the port of a KS reader (only CH340 bridges are candidates) and brings it to 57600 baud.
    bool openDevice(OpenContext& context) override;
    void closeDevice() override;
    OpenFailure openFailure() const override { return SerialPort::openFailure(); }
    IReaderFamily& family() override { return family_; }

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    // The version command at 57600 baud, after moving a reader still at 9600 to it; the port is left
    // open on success and closed on failure.
    bool probeAtLineSpeed();

    // Its buzzer counts in ms; it sends every authentication in plain.
    PvFamily family_{*this, 1, MifareAuthentication::reactivateFirst};
};

}  // namespace Dovrel
