// KS reader on a serial port, speaking the PV frame protocol.
#pragma once

#include <cstdint>

#include "reader/ipv_reader.hpp"
#include "reader/serial_port.hpp"

namespace Dovrel {

class KSReaderSerial : public IPVReader, public SerialPort {
public:
    KSReaderSerial();

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;
};

}  // namespace Dovrel
