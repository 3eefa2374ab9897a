// PV frame: FE 02, length L (command + data), command or status, data, CRC-16
// high byte first. Shared by the PV HID reader and the KS serial and CH340 readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Dovrel::pv_frame {

inline constexpr int kCapacity = 260;
inline constexpr int kLengthOffset = 2;
inline constexpr int kCommandOffset = 3;
inline constexpr int kDataOffset = 4;
inline constexpr int kMaxDataLength = 254;
inline constexpr int kMinAnswer = 6;
// Header, length and command (or status) before the data, plus the CRC after.
inline constexpr int kOverhead = 6;

// CRC-16/CCITT-FALSE.
std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count);

// Frames the request in place; the length byte holds the data length on entry.
// Returns the frame length, or -1 when the data do not fit.
int encodeRequest(std::uint8_t* frame);

// Checks an answer of `received` bytes in a kCapacity buffer. Returns 0 on
// success (status 0x10 or 0x18), -1 too short, -2 bad header or length,
// -3 bad CRC, or the reader's status byte. On a valid frame the length byte
// is left holding the answer's data length.
int decodeAnswer(std::uint8_t* frame, int received);

}  // namespace Dovrel::pv_frame
