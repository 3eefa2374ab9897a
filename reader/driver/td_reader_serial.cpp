/*
 * Runs a TD reader on a serial port. Opening keeps a port that is already open; otherwise it hands
 * probeOnPort() to the port search as the test of a candidate. Exchanges pass tdFrameLength along
 * so that the answer's length can be worked out from its header.
 */
#include "reader/driver/td_reader_serial.hpp"

#include "reader/transport/serial_port_search.hpp"

namespace Dovrel {

namespace {
constexpr std::uint32_t kLineSpeed = 115200;

int tdFrameLength(const std::uint8_t* header)
{
    return td_frame::readLength(header) + td_frame::kOverhead;
}
}  // namespace

TDReaderSerial::TDReaderSerial() :
    SerialPort(kLineSpeed)
{
}

// A port that opens but does not answer the probe is closed again, so a failed candidate is not
// left open.
bool TDReaderSerial::probeOnPort()
{
    if (openPort() && family_.probe())
        return true;
    closePort();
    return false;
}

bool TDReaderSerial::openDevice(OpenContext& context)
{
    return isPortOpen() ||
           searchSerialPort(*this, {SerialFamily::Td, context.port, false, [this] { return probeOnPort(); }},
                            context.keepPortOpen != 0);
}

void TDReaderSerial::closeDevice()
{
    openPerExchange = 0;
    closePort();
}

int TDReaderSerial::transceive(std::uint8_t* buf, int len, int cap)
{
    return transceiveFrame(buf, len, cap, td_frame::kMinAnswer, tdFrameLength);
}

}  // namespace Dovrel
