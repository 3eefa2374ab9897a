#include "idcard/gbk_text.hpp"

#include <spdlog/spdlog.h>

namespace {
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
}

GbkToUtf8::GbkToUtf8()
    : cd_(iconv_open("UTF-8", "GBK"))
{
    if (cd_ == kNoConverter)
        spdlog::error("iconv GBK to UTF-8 unavailable");
}

GbkToUtf8::~GbkToUtf8()
{
    if (cd_ != kNoConverter)
        iconv_close(cd_);
}

bool GbkToUtf8::convert(std::string_view gbk, std::string& utf8)
{
    utf8.clear();
    if (cd_ == kNoConverter)
        return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a failed earlier text must not leave shift state
    // No GBK byte grows to more than three UTF-8 bytes.
    utf8.resize(gbk.size() * 3);
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)
        || iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        utf8.clear();
        return false;
    }
    utf8.resize(utf8.size() - outLeft);
    return true;
}
