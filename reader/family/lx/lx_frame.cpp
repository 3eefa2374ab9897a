/*
 * Frames requests in place and checks answers, with the same check value for both directions. The
 * check covers everything before it, mark and length included, so those fields must be final
 * before it is computed.
 */
#include "reader/family/lx/lx_frame.hpp"

#include "reader/family/lx/lx_check_tables.hpp"

namespace Dovrel::lx_frame {

namespace {

constexpr std::uint8_t kRequestMark = 0xAA;
constexpr std::uint8_t kAnswerMark = 0x55;
constexpr int kCheckSize = 2;

// Adds one entry of each table, picked by the low four bits, modulo 256: 0x10 has index 0 and
// gives 0x10 + 0x3A + 0x9D = 0xE7.
std::uint8_t mix(std::uint8_t value)
{
    const unsigned index = value & 0x0F;
    return static_cast<std::uint8_t>(value + kLxCheckTableA[index] + kLxCheckTableB[index]);
}

}  // namespace

CheckValue checkValue(const std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t xorAll = 0;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        xorAll = static_cast<std::uint8_t>(xorAll ^ bytes[i]);
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    // The second check byte depends on the first: x is added to the plain sum before mixing, so
    // the order of these two steps matters.
    const std::uint8_t x = mix(xorAll);
    return {x, mix(static_cast<std::uint8_t>(x + sum))};
}

std::uint16_t readLength(const std::uint8_t* frame)
{
    return static_cast<std::uint16_t>((frame[kLengthOffset] << 8) | frame[kLengthOffset + 1]);
}

void writeLength(std::uint8_t* frame, std::uint16_t length)
{
    frame[kLengthOffset] = static_cast<std::uint8_t>(length >> 8);
    frame[kLengthOffset + 1] = static_cast<std::uint8_t>(length);
}

int encodeRequest(std::uint8_t* frame)
{
    const int dataLength = readLength(frame);
    // The limit leaves room for the prefix, so that M still fits the 16-bit length field.
    if (dataLength > kMaxDataLength)
        return -1;
    const int length = dataLength + kPrefixSize;
    frame[0] = kRequestMark;
    // With 2 data bytes M becomes 7, the check value sits at offset 11 and the frame is 13 bytes
    // long. A second call on the same frame would add the prefix again.
    writeLength(frame, static_cast<std::uint16_t>(length));
    const int checkOffset = kPayloadOffset + length;
    const CheckValue check = checkValue(frame, static_cast<std::size_t>(checkOffset));
    frame[checkOffset] = check.x;
    frame[checkOffset + 1] = check.y;
    return checkOffset + kCheckSize;
}

int decodeAnswer(const std::uint8_t* frame, int received)
{
    // The minimum guarantees that the length field and both check bytes were received before they
    // are read.
    if (received < kMinAnswer || received > kMaxFrame)
        return -1;
    // The received count must match exactly: M = 7 needs 7 + 4 + 2 = 13 bytes, and a surplus byte
    // is refused like a missing one.
    if (frame[0] != kAnswerMark || received != readLength(frame) + kPayloadOffset + kCheckSize)
        return -2;
    const int checkOffset = received - kCheckSize;
    const CheckValue check = checkValue(frame, static_cast<std::size_t>(checkOffset));
    if (frame[checkOffset] != check.x || frame[checkOffset + 1] != check.y)
        return -3;
    return frame[kCommandOffset];
}

}  // namespace Dovrel::lx_frame
