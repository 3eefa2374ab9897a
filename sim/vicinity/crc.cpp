/*
 * Computes the check bytes bit by bit, without a table, and uses that one calculation both to
 * append them to a frame and to verify a received one.
 */
#include "sim/vicinity/crc.hpp"

namespace sim::iso15693 {

std::uint16_t crc(std::span<const std::uint8_t> bytes)
{
    std::uint16_t value = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        value ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
    }
    return static_cast<std::uint16_t>(~value);
}

void appendCrc(Bytes& frame)
{
    const std::uint16_t value = crc(frame);
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
}

bool crcValid(std::span<const std::uint8_t> frame)
{
    // Shorter frames have no room for check bytes, and the subtraction below would wrap around.
    if (frame.size() < 2)
        return false;
    const std::uint16_t value = crc(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (value & 0xFF) && frame[frame.size() - 1] == (value >> 8);
}

}  // namespace sim::iso15693
