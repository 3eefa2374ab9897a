/*
 * Supplies the shared serial exchange with the PV frame's minimum size and length rule.
 */
#include "reader/ks_reader_serial.hpp"

namespace Dovrel {

namespace {
constexpr std::uint32_t kInitialBaud = 9600;

// The length byte leaves out five frame bytes: 3 means 8 in all.
int pvFrameLength(const std::uint8_t* header) { return header[pv_frame::kLengthOffset] + 5; }
}  // namespace

KSReaderSerial::KSReaderSerial() : SerialPort(kInitialBaud) {}

int KSReaderSerial::transceive(std::uint8_t* buf, int len, int cap) {
    return transceiveFrame(buf, len, cap, pv_frame::kMinAnswer, pvFrameLength);
}

}  // namespace Dovrel
