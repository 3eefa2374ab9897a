/*
 * Binds the TD framing to the serial port: transceiveFrame gets the smallest answer length and a
 * function that computes a frame's full length.
 */
#include "reader/td_reader_serial.hpp"

namespace Dovrel {

namespace {
constexpr std::uint32_t kLineSpeed = 115200;

int tdFrameLength(const std::uint8_t* header) {
    return td_frame::readLength(header) + td_frame::kOverhead;
}
}  // namespace

TDReaderSerial::TDReaderSerial() : SerialPort(kLineSpeed) {}

int TDReaderSerial::transceive(std::uint8_t* buf, int len, int cap) {
    return transceiveFrame(buf, len, cap, td_frame::kMinAnswer, tdFrameLength);
}

}  // namespace Dovrel
