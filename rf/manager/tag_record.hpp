// One tag found by a poll.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "card/iiso14443b_reader.hpp"
#include "reader/family/iso14443a_card.hpp"
#include "reader/family/iso15693_commands.hpp"

struct TagRecord {
    std::uint8_t rf_type = 0;  // the RF protocol bit: 1 ISO 14443-A, 2 ISO 14443-B, 4 ISO 15693
    // ISO 14443-A: the UID (uidLen bytes); ISO 14443-B: the PUPI (4); ISO 15693: the UID (8).
    std::array<std::uint8_t, 10> uid{};
    std::int32_t uidLen = 0;
    std::uint16_t atqa = 0;
    std::uint8_t sak = 0;
    std::array<std::uint8_t, 4> application{};
    std::array<std::uint8_t, 3> protocol{};
    std::uint8_t dsfid = 0;

    static TagRecord fromTypeA(const Iso14443ACard& card);
    static TagRecord fromTypeB(const Iso14443BCard& card);
    static TagRecord fromIso15693(const Dovrel::Iso15693Tag& tag);
};

// The same tag: same kind and the same identifying bytes (UID, PUPI).
bool sameTag(const TagRecord& a, const TagRecord& b);
