#pragma once
// Conversions between text encodings: the UTF-8 of JSON strings, the UTF-16 of NDEF Text records, and
// any pair iconv knows.
#include <cstddef>
#include <string>
#include <string_view>

namespace Dovrel {

// One iconv conversion between two encodings, opened once for any number of texts.
class TextConverter {
public:
    // maxGrowth bounds the output bytes per input byte for the pair.
    TextConverter(const char* to, const char* from, std::size_t maxGrowth);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when this machine has no converter for the pair.
    bool available() const;
    // False, with `out` empty, when the input is malformed or cut, or there is no converter.
    bool convert(std::string_view in, std::string& out);

private:
    void* cd_;
    std::size_t maxGrowth_;
};

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF): what a reply can carry.
bool isValidUtf8(std::string_view text);

// UTF-16 to UTF-8; a byte-order mark is honoured (and dropped), big-endian without one. False on
// malformed input.
bool utf16ToUtf8(std::string_view utf16, std::string& utf8);

// UTF-8 to UTF-16 big-endian without a byte-order mark. False on malformed input.
bool utf8ToUtf16Be(std::string_view utf8, std::string& utf16);

}  // namespace Dovrel
