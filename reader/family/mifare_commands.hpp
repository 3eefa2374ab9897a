// The Mifare Classic steps of one reader family, bound to its driver: authentication of a sector and
// whole-block reads and writes on the card the ISO 14443-A steps selected. Blocks and keys, not frames:
// each family builds its own command bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "reader/family/cascade_levels.hpp"

namespace Dovrel {

using MifareKey = std::array<std::uint8_t, 6>;
inline constexpr std::size_t kMifareBlockSize = 16;

class IMifareCommands {
public:
    // Authenticates the sector that holds `block` with key A (keyType 0) or key B (1). `held` names the
    // first UID bytes of the card when it may still hold an earlier authentication: a reader that cannot
    // run an authentication nested under another activates that card again first, and fails when
    // another card answers.
    virtual bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key,
                              const LevelBytes* held) = 0;
    // True only when the card answered exactly one block.
    virtual bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) = 0;
    virtual bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) = 0;

protected:
    ~IMifareCommands() = default;
};

}  // namespace Dovrel
