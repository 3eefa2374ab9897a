// TD frame: AA 66 (request) / AA 55 (answer), address, 00, length N big-endian
// (bytes after the command), command, data, 8-bit additive checksum.
#pragma once

#include <cstdint>

namespace Dovrel::td_frame {

inline constexpr int kCapacity = 0xFFFF + 8;
inline constexpr int kLengthOffset = 4;
inline constexpr int kCommandOffset = 6;
inline constexpr int kDataOffset = 7;
inline constexpr int kStatusOffset = 7;
inline constexpr int kAnswerDataOffset = 8;
inline constexpr int kMinAnswer = 8;
inline constexpr int kOverhead = 8;

std::uint16_t readLength(const std::uint8_t* frame);
void writeLength(std::uint8_t* frame, std::uint16_t length);

// Frames the request in place (N already in the length field); returns its length.
int encodeRequest(std::uint8_t* frame, std::uint8_t address);

// Checks an answer of `received` bytes in a kCapacity buffer against the
// command that was sent. Returns the status byte (0 = success), -1 too short,
// -2 bad header, length or command, -3 bad checksum. On a valid frame the
// length field is left holding the answer's data length (after the status).
int decodeAnswer(std::uint8_t* frame, int received, std::uint8_t command);

}  // namespace Dovrel::td_frame
