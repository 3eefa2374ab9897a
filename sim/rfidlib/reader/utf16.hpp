// The library's text: UTF-16LE code units, zero-terminated on the way in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::rfidlib {

// nullopt for a null pointer, a text without its terminating zero within `maxUnits`, or a lone surrogate.
std::optional<std::string> utf8FromUtf16(const std::uint16_t* text, std::size_t maxUnits = 4096);
std::u16string utf16FromUtf8(std::string_view text);

}  // namespace sim::rfidlib
