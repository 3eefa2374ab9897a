#pragma once
// GBK text from the card's base message turned into the UTF-8 that replies carry.
#include <iconv.h>

#include <string>
#include <string_view>

class GbkToUtf8 {
public:
    GbkToUtf8();
    ~GbkToUtf8();
    GbkToUtf8(const GbkToUtf8&) = delete;
    GbkToUtf8& operator=(const GbkToUtf8&) = delete;

    // False (and `utf8` empty) when the text is not valid GBK or the converter is unavailable.
    bool convert(std::string_view gbk, std::string& utf8);

private:
    iconv_t cd_;
};
