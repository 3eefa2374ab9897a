/*
 * Builds request frames and checks answer frames in place, in the caller's buffer. The length byte
 * changes meaning on the way: callers see the data length, while on the wire it also counts the
 * command or status byte. Encoding therefore adds one, and decoding takes it off again once the
 * frame has passed its checks.
 */
#include "reader/family/pv/pv_frame.hpp"

#include <array>

namespace Dovrel::pv_frame {

namespace {

constexpr std::uint8_t kHeader0 = 0xFE;
constexpr std::uint8_t kHeader1 = 0x02;
constexpr std::uint8_t kStatusOk = 0x10;
constexpr std::uint8_t kStatusOkAlternative = 0x18;

// Each entry is the CRC register after shifting one byte through polynomial 0x1021. For byte 1,
// the value 0x0100 reaches 0x8000 after seven shifts, and the eighth yields 0x1021.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto value = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<std::uint16_t>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        }
        table[byte] = value;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

}  // namespace

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

int encodeRequest(std::uint8_t* frame)
{
    const int dataLength = frame[kLengthOffset];
    if (dataLength > kMaxDataLength)
        return -1;
    frame[0] = kHeader0;
    frame[1] = kHeader1;
    frame[kLengthOffset] = static_cast<std::uint8_t>(dataLength + 1);
    const int crcOffset = kDataOffset + dataLength;
    // The CRC starts at the length byte, so the two header bytes are not covered and the length
    // must be final before this.
    const std::uint16_t crc = crc16(frame + kLengthOffset, static_cast<std::size_t>(crcOffset - kLengthOffset));
    frame[crcOffset] = static_cast<std::uint8_t>(crc >> 8);
    frame[crcOffset + 1] = static_cast<std::uint8_t>(crc);
    return dataLength + kOverhead;
}

int decodeAnswer(std::uint8_t* frame, int received)
{
    if (received < kMinAnswer || received > kCapacity)
        return -1;
    if (frame[0] != kHeader0 || frame[1] != kHeader1)
        return -2;
    // A wire length of 17, status and 16 data bytes, needs 22 bytes received. With the minimum of
    // 6, this also rules out a length of 0, so the decrement below cannot wrap.
    if (received != frame[kLengthOffset] + kOverhead - 1)
        return -2;
    const int crcOffset = received - 2;
    const std::uint16_t crc = crc16(frame + kLengthOffset, static_cast<std::size_t>(crcOffset - kLengthOffset));
    if (frame[crcOffset] != static_cast<std::uint8_t>(crc >> 8) ||
        frame[crcOffset + 1] != static_cast<std::uint8_t>(crc)) {
        return -3;
    }
    frame[kLengthOffset] = static_cast<std::uint8_t>(frame[kLengthOffset] - 1);
    const std::uint8_t status = frame[kCommandOffset];
    return (status == kStatusOk || status == kStatusOkAlternative) ? 0 : status;
}

}  // namespace Dovrel::pv_frame
