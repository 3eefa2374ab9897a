#include "sim/memcards/mifare_access.hpp"

namespace sim::mifare {

namespace {

constexpr int kSmallSectors = 32;
constexpr int kSmallSectorBlocks = 4;
constexpr int kLargeSectorBlocks = 16;
constexpr int kLargeSectorStart = kSmallSectors * kSmallSectorBlocks;  // block 128

// Indexed by C1 C2 C3: read, write, increment, decrement/transfer/restore.
constexpr std::array<DataBlockRights, 8> kDataBlocks{{
    {keyAOrB, keyAOrB, keyAOrB, keyAOrB},  // 000 transport configuration
    {keyAOrB, never, never, keyAOrB},      // 001 value block
    {keyAOrB, never, never, never},        // 010 read/write block
    {keyB, keyB, never, never},            // 011 read/write block
    {keyAOrB, keyB, never, never},         // 100 read/write block
    {keyB, never, never, never},           // 101 read/write block
    {keyAOrB, keyB, keyB, keyAOrB},        // 110 value block
    {never, never, never, never},          // 111 read/write block
}};

// Indexed by C1 C2 C3: key A write, access bits read and write, key B read and write.
constexpr std::array<TrailerRights, 8> kTrailers{{
    {keyA, keyA, never, keyA, keyA},        // 000
    {keyA, keyA, keyA, keyA, keyA},         // 001 transport configuration
    {never, keyA, never, keyA, never},      // 010
    {keyB, keyAOrB, keyB, never, keyB},     // 011
    {keyB, keyAOrB, never, never, keyB},    // 100
    {never, keyAOrB, keyB, never, never},   // 101
    {never, keyAOrB, never, never, never},  // 110
    {never, keyAOrB, never, never, never},  // 111
}};

int bit(std::uint8_t byte, int n)
{
    return (byte >> n) & 1;
}

}  // namespace

DataBlockRights dataBlockRights(std::uint8_t conditions)
{
    return kDataBlocks[conditions & 7];
}

TrailerRights trailerRights(std::uint8_t conditions)
{
    return kTrailers[conditions & 7];
}

std::optional<std::array<std::uint8_t, 4>> decodeAccessBits(std::span<const std::uint8_t, 3> bytes)
{
    // Byte 6: NOT C2 (high nibble), NOT C1; byte 7: C1, NOT C3; byte 8: C3, C2. Bit n of a nibble is group n.
    std::array<std::uint8_t, 4> groups{};
    for (int g = 0; g < 4; ++g) {
        const int c1 = bit(bytes[1], 4 + g);
        const int c2 = bit(bytes[2], g);
        const int c3 = bit(bytes[2], 4 + g);
        if (c1 == bit(bytes[0], g) || c2 == bit(bytes[0], 4 + g) || c3 == bit(bytes[1], g))
            return std::nullopt;
        groups[g] = static_cast<std::uint8_t>(c1 << 2 | c2 << 1 | c3);
    }
    return groups;
}

int sectorOf(int block)
{
    if (block < kLargeSectorStart)
        return block / kSmallSectorBlocks;
    return kSmallSectors + (block - kLargeSectorStart) / kLargeSectorBlocks;
}

int firstBlock(int sector)
{
    if (sector < kSmallSectors)
        return sector * kSmallSectorBlocks;
    return kLargeSectorStart + (sector - kSmallSectors) * kLargeSectorBlocks;
}

int blocksIn(int sector)
{
    return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

int trailerOf(int sector)
{
    return firstBlock(sector) + blocksIn(sector) - 1;
}

bool isTrailer(int block)
{
    return block == trailerOf(sectorOf(block));
}

int accessGroupOf(int block)
{
    const int offset = block - firstBlock(sectorOf(block));
    return blocksIn(sectorOf(block)) == kSmallSectorBlocks ? offset : offset / 5;
}

}  // namespace sim::mifare
