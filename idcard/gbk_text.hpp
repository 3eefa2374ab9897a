#pragma once
// GBK text from the card's base message turned into the UTF-8 that replies carry.
#include <string>
#include <string_view>

#include "codec/text_encoding.hpp"

class GbkToUtf8 {
public:
    GbkToUtf8();

    // False (and `utf8` empty) when the text is not valid GBK or the converter is unavailable.
    bool convert(std::string_view gbk, std::string& utf8);

private:
    Dovrel::TextConverter converter_;
};
