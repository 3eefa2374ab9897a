#pragma once
// Conversions between text encodings: the UTF-8 of JSON strings, the UTF-16 of NDEF Text records, and
// the other pairs the system's converter knows.
#include <string>
#include <string_view>

#include "platform/text_conversion.hpp"

namespace Dovrel {

// One conversion between two encodings, opened once for any number of texts.
using TextConverter = platform::TextConverter;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): what a reply can carry.
bool isValidUtf8(std::string_view text);

// UTF-16 to UTF-8; a byte-order mark is honoured (and dropped), big-endian without one. False on
// malformed input.
bool utf16ToUtf8(std::string_view utf16, std::string& utf8);

// UTF-8 to UTF-16 big-endian without a byte-order mark. False on malformed input.
bool utf8ToUtf16Be(std::string_view utf8, std::string& utf16);

}  // namespace Dovrel
