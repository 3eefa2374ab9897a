#include "idcard/gbk_text.hpp"

#include <spdlog/spdlog.h>

namespace {

// No GBK byte grows to more than three UTF-8 bytes.
constexpr std::size_t kMaxGrowth = 3;

}  // namespace

GbkToUtf8::GbkToUtf8() :
    converter_("UTF-8", "GBK", kMaxGrowth)
{
    if (!converter_.available())
        spdlog::error("iconv GBK to UTF-8 unavailable");
}

bool GbkToUtf8::convert(std::string_view gbk, std::string& utf8)
{
    return converter_.convert(gbk, utf8);
}
