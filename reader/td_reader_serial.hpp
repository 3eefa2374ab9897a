// TD reader on a serial port at 115200 baud.
#pragma once

#include <cstdint>

#include "reader/itd_kmr_reader.hpp"
#include "reader/serial_port.hpp"

namespace Dovrel {

class TDReaderSerial : public ITDKmrReader, public SerialPort {
public:
    TDReaderSerial();

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;
};

}  // namespace Dovrel
