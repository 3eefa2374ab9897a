// Command bytes of the reader-level operations, per frame family.
#pragma once

#include <array>
#include <cstdint>

namespace Dovrel::reader_commands {

namespace pv {
inline constexpr std::uint8_t kVersion = 0x10;
inline constexpr std::uint8_t kBeep = 0x1B;
inline constexpr std::uint8_t kSetLineSpeed = 0x1C;
inline constexpr std::uint8_t kResetRf = 0x2D;
// Codes of kSetLineSpeed.
inline constexpr std::uint8_t kLineSpeed57600 = 3;
}  // namespace pv

namespace td {
inline constexpr std::uint8_t kVersion = 0x16;
inline constexpr std::uint8_t kResetRf = 0x05;
inline constexpr std::uint8_t kBeep = 0x1D;
inline constexpr std::uint8_t kSetRfType = 0x3A;
inline constexpr std::uint8_t kLed = 0x6A;
inline constexpr std::array<std::uint8_t, 1> kResetRfData{0x05};
// kLed codes of the two-LED command.
inline constexpr std::uint8_t kYellowOn = 3;
inline constexpr std::uint8_t kYellowOff = 0;
inline constexpr std::uint8_t kGreenOn = 2;
inline constexpr std::uint8_t kGreenOff = 1;
}  // namespace td

namespace lx {
// Prefix of every reader-level command: class 0x80, parameter 0.
inline constexpr std::uint8_t kReaderClass = 0x80;
inline constexpr std::uint8_t kReaderParameter = 0;
inline constexpr std::uint8_t kVersion = 0xB0;
inline constexpr std::uint8_t kBeep = 0xB4;
inline constexpr std::uint8_t kSetRfType = 0xBD;
inline constexpr std::uint8_t kResetRf = 0x4E;
inline constexpr std::array<std::uint8_t, 2> kVersionData{0x00, 0x20};
inline constexpr std::array<std::uint8_t, 2> kResetRfData{0x00, 0x01};
}  // namespace lx

// Protocol selector of each RF protocol bit, per family.
struct RfTypeCode {
    std::uint8_t rfType;
    std::uint8_t tdLetter;
    std::uint8_t lxCode;
};

inline constexpr std::array<RfTypeCode, 3> kRfTypeCodes{{
    {1, 'A', 0},
    {2, 'B', 1},
    {4, '1', 2},
}};

}  // namespace Dovrel::reader_commands
