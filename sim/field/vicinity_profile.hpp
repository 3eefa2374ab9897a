// What a scenario says about an ISO 15693 or ICODE SLI card beyond its UID: memory, locks, AFI and
// DSFID, and the SLI's EAS, passwords and protection. Unset values take the tag model's defaults.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/field/bytes.hpp"
#include "sim/field/card_kind.hpp"

namespace sim {

// The SLI password identifiers, as SET PASSWORD names them.
enum class PasswordId : std::uint8_t { read = 0x01, write = 0x02, privacy = 0x04, destroy = 0x08, easAfi = 0x10 };

struct PasswordProfile {
    PasswordId id;
    std::array<std::uint8_t, 4> value{};  // in the order the bytes travel
    bool locked = false;
};

struct VicinityProfile {
    std::uint8_t dsfid = 0;
    std::uint8_t afi = 0;
    bool dsfidLocked = false;
    bool afiLocked = false;
    unsigned blockCount = 64;  // 1..256
    unsigned blockSize = 4;    // 1..32
    Bytes blocks;              // memory from block 0 on; the rest is zero
    std::vector<unsigned> lockedBlocks;
    std::uint8_t icReference = 0x00;
    // ICODE SLI
    bool eas = false;
    bool easLocked = false;
    bool easProtected = false;
    bool afiProtected = false;
    std::vector<PasswordProfile> passwords;                   // the ones the scenario sets; the others are 00000000
    std::optional<std::array<std::uint8_t, 2>> randomNumber;  // fixed answer of GET RANDOM NUMBER
    std::optional<std::uint8_t> authStart;
};

// The tag a kind is before the scenario says more: a plain ISO 15693 tag of 64 blocks, or an SLI with 28.
VicinityProfile defaultVicinityProfile(CardKind kind);
// Reads the vicinity keys of a card object over `profile`; false with a reason in `error`.
bool parseVicinityProfile(const nlohmann::json& card, VicinityProfile& profile, std::string& error);

}  // namespace sim
