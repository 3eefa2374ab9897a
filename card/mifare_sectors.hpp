// The Mifare Classic layouts (1K: sectors 0..15, 4K: 0..39): sectors 0..31 hold 4 blocks of 16 bytes,
// sectors 32..39 hold 16; the last block of a sector is its trailer (key A, access bytes, key B).
#pragma once

#include <cstdint>

namespace Dovrel::mifare {

inline constexpr int kSectorCount = 40;
inline constexpr int kSmallSectors = 32;
inline constexpr int kSmallSectorBlocks = 4;
inline constexpr int kLargeSectorBlocks = 16;
inline constexpr int kLargeSectorStart = kSmallSectors * kSmallSectorBlocks;  // block 128

// Trailer bytes: key A 0..5, access bytes 6..9, key B 10..15.
inline constexpr int kKeyAOffset = 0;
inline constexpr int kAccessOffset = 6;
inline constexpr int kKeyBOffset = 10;

constexpr int blocksIn(int sector)
{
    return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

constexpr int firstBlock(int sector)
{
    return sector < kSmallSectors ? sector * kSmallSectorBlocks
                                  : kLargeSectorStart + (sector - kSmallSectors) * kLargeSectorBlocks;
}

constexpr int trailerOf(int sector)
{
    return firstBlock(sector) + blocksIn(sector) - 1;
}

constexpr bool isFirstBlockOfSector(int block)
{
    return block < kLargeSectorStart ? block % kSmallSectorBlocks == 0 : block % kLargeSectorBlocks == 0;
}

}  // namespace Dovrel::mifare
