// TD reader on a serial port at 115200 baud.
#pragma once

#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"
#include "reader/family/td/td_family.hpp"
#include "reader/transport/serial_port.hpp"

namespace Dovrel {

class TDReaderSerial : public ITDKmrReader, public SerialPort, public ReaderDriver {
public:
    TDReaderSerial();

    // Searches the port of a TD reader: every listed port is a candidate.
    bool openDevice(OpenContext& context) override;
    void closeDevice() override;
    OpenFailure openFailure() const override { return SerialPort::openFailure(); }
    IReaderFamily& family() override { return family_; }

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    // The version command on the selected port; the port is left open on success and closed on failure.
    bool probeOnPort();

    TdFamily family_{*this};
};

}  // namespace Dovrel
