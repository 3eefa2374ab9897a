#pragma once
// Bytes travel in messages as hexadecimal text: tolerant on input, upper case without separators on
// output.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/buffer.hpp"

namespace Dovrel {

// The separators a handler accepts between hex digits. Tab and colon are deliberately not among them.
inline constexpr std::string_view HexSeparators{" \r\n{}-,Hh'\"", 11};

// Parses hex text into `out`. `allow0x` skips "0x" prefixes between bytes; `digitsOnly` refuses A-F;
// `padNibble` (0 for none, else a hex digit) completes an odd last byte; `exactLen` and `maxLen` limit
// the byte count (0 for no limit). The text ends at its first NUL. On false the output is empty.
bool hexToBuf(std::string_view text, IBuffer& out, bool allow0x = true, bool digitsOnly = false, char padNibble = 0,
              std::uint32_t exactLen = 0, std::uint32_t maxLen = 0, std::string_view separators = HexSeparators);

// Two digits per byte, high nibble first; `text` becomes empty when len <= 0 or bytes is null.
void bufToHex(const void* bytes, std::int64_t len, std::string& text, bool upper = true);

}  // namespace Dovrel
