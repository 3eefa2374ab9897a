// What a scenario may preset in a memory card before it enters the field. Everything left out keeps
// the value the card has at delivery.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/field/bytes.hpp"
#include "sim/field/memory_card.hpp"

namespace sim {

using AccessBytes = std::array<std::uint8_t, 4>;  // sector trailer bytes 6..9
using MifareBlock = std::array<std::uint8_t, 16>;

struct MifareSectorPreset {
    std::uint8_t sector = 0;
    std::optional<MifareKey> keyA;
    std::optional<MifareKey> keyB;
    std::optional<AccessBytes> access;
};

struct MifareBlockPreset {
    std::uint8_t block = 0;  // a data block other than block 0
    MifareBlock data{};
};

struct MifareClassicPreset {
    std::vector<MifareSectorPreset> sectors;
    std::vector<MifareBlockPreset> blocks;
};

struct NtagPagesPreset {
    std::uint8_t page = 3;  // pages 0..2 follow from the UID; the static lock bytes have their own field
    Bytes data;             // 4 bytes per page, written from `page` on as they stand
};

// Named fields are applied after `pages`.
struct NtagPreset {
    std::vector<NtagPagesPreset> pages;
    std::optional<std::array<std::uint8_t, 4>> password;
    std::optional<std::array<std::uint8_t, 2>> pack;
    std::optional<std::uint8_t> auth0;
    std::optional<bool> prot;              // read protection from AUTH0 on
    std::optional<bool> cfgLock;           // configuration pages locked
    std::optional<bool> nfcCounter;        // NFC_CNT_EN
    std::optional<bool> counterProtected;  // NFC_CNT_PWD_PROT
    std::optional<std::uint8_t> authlim;   // 0..7
    std::uint32_t counter = 0;             // 24 bits
    std::array<std::uint8_t, 32> signature{};
    std::optional<std::array<std::uint8_t, 2>> staticLock;   // page 2 bytes 2..3
    std::optional<std::array<std::uint8_t, 3>> dynamicLock;  // dynamic lock page bytes 0..2
};

}  // namespace sim
