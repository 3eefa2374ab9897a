// Divisor indexes of the CH340 line-speed vendor request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace Dovrel {

struct Ch340BaudIndex {
    std::uint32_t baud;
    std::uint16_t index;
};

// The size 13 counts the rows by hand: a row too many does not compile, a count too high adds an
// entry {0, 0} that speed 0 would match.
inline constexpr std::array<Ch340BaudIndex, 13> kCh340BaudTable{{
    {110, 0x9680},
    {300, 0xD980},
    {600, 0x6481},
    {1200, 0xB281},
    {2400, 0xD981},
    {4800, 0x6482},
    {9600, 0xB282},
    {14400, 0xCC82},
    {19200, 0xD982},
    {38400, 0x6483},
    {56000, 0x9583},
    {57600, 0x9883},
    {115200, 0xCC83},
}};

// Exact match only: 9600 gives 0xB282, an unlisted speed such as 28800 gives nullopt, not a
// neighbour's index.
constexpr std::optional<std::uint16_t> ch340BaudIndex(std::uint32_t baud)
{
    for (const auto& entry : kCh340BaudTable) {
        if (entry.baud == baud)
            return entry.index;
    }
    return std::nullopt;
}

}  // namespace Dovrel
