/*
 * Builds the command frames for memory cards and sends them through the field. Reads and the NTAG
 * commands go through dataCommand, which wants a data answer of the expected size; writeBlock uses
 * acknowledged for each of its two frames; authenticate calls the field directly. No state is held
 * besides the field reference, so the selected card and its session live outside, and a
 * short-lived object per command is enough.
 */
#include "sim/readers/memory_card_air.hpp"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kPageSize = 4;
constexpr std::size_t kVersionSize = 8;
constexpr std::size_t kCounterSize = 3;
constexpr std::size_t kPackSize = 2;
constexpr std::size_t kSignatureSize = 32;
constexpr std::uint8_t kCounterAddress = 0x02;
constexpr std::uint8_t kSignatureAddress = 0x00;

}  // namespace

MemoryCardAir::Reply MemoryCardAir::authenticate(std::uint8_t block, MifareKeyType type,
                                                 std::span<const std::uint8_t, 6> key, bool nested)
{
    MifareKey k{};
    std::copy(key.begin(), key.end(), k.begin());
    if (!field_.authenticate(block, type, k, nested))
        return std::nullopt;
    return Bytes{};
}

MemoryCardAir::Reply MemoryCardAir::readBlock(std::uint8_t block)
{
    const std::array<std::uint8_t, 2> frame{0x30, block};
    return dataCommand(frame, kBlockSize);
}

MemoryCardAir::Reply MemoryCardAir::writeBlock(std::uint8_t block, std::span<const std::uint8_t, 16> data)
{
    const std::array<std::uint8_t, 2> frame{0xA0, block};
    // The data frame is sent only after the card has acknowledged the command and block, as ||
    // stops at the first refusal.
    if (!acknowledged(frame) || !acknowledged(data))
        return std::nullopt;
    return Bytes{};
}

MemoryCardAir::Reply MemoryCardAir::getVersion()
{
    const std::array<std::uint8_t, 1> frame{0x60};
    return dataCommand(frame, kVersionSize);
}

MemoryCardAir::Reply MemoryCardAir::fastRead(std::uint8_t first, std::uint8_t last)
{
    const std::array<std::uint8_t, 3> frame{0x3A, first, last};
    // Four bytes per page, both ends included: pages 4 to 7 give 4 * 4 = 16. A reversed range
    // passes 0, which turns the size check off and leaves the verdict to the card.
    return dataCommand(frame, first <= last ? (last - first + 1u) * kPageSize : 0);
}

MemoryCardAir::Reply MemoryCardAir::readCounter()
{
    const std::array<std::uint8_t, 2> frame{0x39, kCounterAddress};
    return dataCommand(frame, kCounterSize);
}

MemoryCardAir::Reply MemoryCardAir::passwordAuthentication(std::span<const std::uint8_t, 4> password)
{
    std::array<std::uint8_t, 5> frame{0x1B};
    std::copy(password.begin(), password.end(), frame.begin() + 1);
    return dataCommand(frame, kPackSize);
}

MemoryCardAir::Reply MemoryCardAir::readSignature()
{
    const std::array<std::uint8_t, 2> frame{0x3C, kSignatureAddress};
    return dataCommand(frame, kSignatureSize);
}

MemoryCardAir::Reply MemoryCardAir::dataCommand(std::span<const std::uint8_t> frame, std::size_t size)
{
    auto answer = field_.memoryCommand(frame);
    if (!answer || answer->kind != MemoryAnswer::Kind::data)
        return std::nullopt;
    // A data answer of another length is refused as well, so callers can rely on the fixed sizes.
    if (size != 0 && answer->data.size() != size)
        return std::nullopt;
    return std::move(answer->data);
}

bool MemoryCardAir::acknowledged(std::span<const std::uint8_t> frame)
{
    const auto answer = field_.memoryCommand(frame);
    return answer && answer->kind == MemoryAnswer::Kind::ack;
}

}  // namespace sim
