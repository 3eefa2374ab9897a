// LX frame: AA (request) / 55 (answer), command or status, length M big-endian
// (prefix and data), five prefix bytes, data, two-byte check value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dovrel::lx_frame {

inline constexpr int kBufferSize = 0xFFFF + 9;
inline constexpr int kMaxFrame = 0xFFFF + 6;
inline constexpr int kCommandOffset = 1;
inline constexpr int kLengthOffset = 2;
inline constexpr int kPrefixOffset = 4;
inline constexpr int kPrefixSize = 5;
inline constexpr int kDataOffset = 9;
inline constexpr int kPayloadOffset = 4;
inline constexpr int kMinAnswer = 6;
inline constexpr int kMaxDataLength = 0xFFFF - kPrefixSize;

struct CheckValue {
    std::uint8_t x;
    std::uint8_t y;
};

CheckValue checkValue(const std::uint8_t* bytes, std::size_t count);

std::uint16_t readLength(const std::uint8_t* frame);
void writeLength(std::uint8_t* frame, std::uint16_t length);

// Frames the request in place; the length field holds the data length on
// entry and M afterwards. Returns the frame length, or -1 when the data do not fit.
int encodeRequest(std::uint8_t* frame);

// Checks an answer of `received` bytes in a kBufferSize buffer. Returns the
// status byte (0 = success), -1 too short, -2 bad header or length, -3 bad
// check value. The payload is the M bytes at kPayloadOffset.
int decodeAnswer(const std::uint8_t* frame, int received);

}  // namespace Dovrel::lx_frame
