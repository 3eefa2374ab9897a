#pragma once
// ISO 7816 status words as the card layers carry them, and their fixed texts for the page.
#include <cstdint>
#include <string>
#include <string_view>

namespace Dovrel::cos_err {

// SW1 then SW2. As a JSON number a status word is SW1 + 256 * SW2 (90 00 is 144).
struct SW {
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;

    constexpr std::uint16_t number() const { return static_cast<std::uint16_t>(sw1 | sw2 << 8); }
    static constexpr SW fromNumber(std::uint16_t number)
    {
        return SW{static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)};
    }
    friend constexpr bool operator==(SW, SW) = default;
};

// The status words the service produces itself.
inline constexpr SW Success{0x90, 0x00};
inline constexpr SW CommunicationFailed{0xFF, 0xFF};  // no card, or the exchange failed
inline constexpr SW ParameterError{0x6A, 0x86};       // a local cryptographic step failed
inline constexpr SW ResponseMacMismatch{0x62, 0x81};
inline constexpr SW Unsupported{0x00, 0x00};  // not supported by the reader, or a short response

// The text for a status word, beginning with its severity: "正常", "警告", "错误" or "异常". A fixed text
// is returned as it stands; a formatted one is written into `scratch`, which the view then refers to.
std::string_view text(SW sw, std::string& scratch);

}  // namespace Dovrel::cos_err
