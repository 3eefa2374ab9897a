#pragma once
// ISO 14443-4 block framing shared by both ends of the emulated link (card and reader firmware).
#include <cstddef>
#include <cstdint>

namespace sim::block {

constexpr std::uint8_t kChaining = 0x10;
constexpr std::size_t kOverhead = 3;  // PCB and CRC

constexpr bool isIBlock(std::uint8_t pcb)
{
    return (pcb & 0xE2) == 0x02;
}

constexpr std::uint8_t iBlockPcb(std::uint8_t blockNumber, bool more)
{
    return static_cast<std::uint8_t>(0x02 | blockNumber | (more ? kChaining : 0));
}

}  // namespace sim::block
