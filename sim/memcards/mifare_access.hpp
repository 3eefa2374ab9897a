// Mifare Classic sector layout and access conditions: the C1 C2 C3 bits each sector trailer stores in
// bytes 6..8, every bit next to its inverse, and what each combination lets key A and key B do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sim::mifare {

// Keys that may do something: a bit set of key A (1) and key B (2).
enum Keys : std::uint8_t { never = 0, keyA = 1, keyB = 2, keyAOrB = 3 };

struct DataBlockRights {
    Keys read;
    Keys write;
    Keys increment;
    Keys decrement;  // also transfer and restore
};

struct TrailerRights {
    Keys keyAWrite;  // key A is never read
    Keys accessRead;
    Keys accessWrite;
    Keys keyBRead;
    Keys keyBWrite;
};

// The conditions of one access group as C1 << 2 | C2 << 1 | C3.
DataBlockRights dataBlockRights(std::uint8_t conditions);
TrailerRights trailerRights(std::uint8_t conditions);

// The conditions of groups 0..3 (group 3 is the trailer) from trailer bytes 6..8; nullopt when a bit and
// its inverse disagree, which blocks the sector.
std::optional<std::array<std::uint8_t, 4>> decodeAccessBits(std::span<const std::uint8_t, 3> bytes);

// Sectors 0..31 hold 4 blocks, sectors 32..39 (4K only) 16.
int sectorOf(int block);
int firstBlock(int sector);
int blocksIn(int sector);
int trailerOf(int sector);
bool isTrailer(int block);
// The access group of a block: its index in a 4-block sector; blocks 0-4, 5-9, 10-14 and 15 of a
// 16-block sector.
int accessGroupOf(int block);

}  // namespace sim::mifare
