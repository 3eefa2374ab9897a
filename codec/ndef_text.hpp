#pragma once
// The Text record payload: status byte (bit 7 UTF-16, bits 5-0 language length), language, text.
#include <string>
#include <string_view>

namespace Dovrel {

struct NdefText {
    bool utf16 = false;
    std::string lang;
    std::string text;  // always UTF-8 here
};

// False when the language length does not fit or the language or text is not valid text.
bool decodeTextPayload(std::string_view payload, NdefText& out);

// False when the language is longer than 63 bytes or the text is not valid UTF-8 for UTF-16 output.
bool encodeTextPayload(const NdefText& text, std::string& payload);

}  // namespace Dovrel
