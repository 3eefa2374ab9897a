// Byte strings of the emulators and the hex text that scenarios write them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Hex digits with optional spaces or colons between byte pairs; nullopt for anything else.
std::optional<Bytes> parseHex(std::string_view text);

}  // namespace sim
