// The card kinds a scenario can put in the field, with the answers they give to Type-A activation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum class CardKind { mifare1k, mifare4k, ntag213, ntag215, ntag216, cpu, iso15693, icodesli };

// Vicinity cards (ISO 15693) never answer the Type-A commands.
enum class Technology { typeA, vicinity };

struct CardKindInfo {
    CardKind kind;
    std::string_view name;
    Technology technology;
    std::uint8_t atqaFrameBits;  // ATQA byte 0 without the UID size bits
    std::uint8_t sak;            // SAK of the last cascade level
};

std::optional<CardKind> cardKindByName(std::string_view name);
const CardKindInfo& cardKindInfo(CardKind kind);

}  // namespace sim
