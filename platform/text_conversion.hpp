#pragma once
// One conversion between two text encodings, opened once for any number of texts: iconv on Linux; on
// Windows the code-page calls, which know UTF-8, UTF-16LE, UTF-16BE, UCS-2LE and GBK (code page 936).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class TextConverter {
public:
    // `to` and `from` are iconv's names ("UTF-8", "GBK", ...); maxGrowth bounds the output bytes per
    // input byte for the pair.
    TextConverter(const char* to, const char* from, std::size_t maxGrowth);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when this machine has no converter for the pair.
    bool available() const;
    // False, with `out` empty, when the input is malformed or cut, or there is no converter.
    bool convert(std::string_view in, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
