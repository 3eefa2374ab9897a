// What the reader firmware does on the air for ISO 14443-A: requests, bit-wise anticollision through
// the cascade levels, select, halt, RATS and the ISO 14443-4 block exchange (PCD side), shared by
// the three reader families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/field.hpp"
#include "sim/field/type_a_card.hpp"

namespace sim {

class TypeAInitiator {
public:
    explicit TypeAInitiator(Field& field) :
        field_(field)
    {
    }

    struct Selected {
        Bytes uid;              // cascade tags removed
        LevelBytes firstLevel;  // cascade level 1 as answered, tag included
        std::uint8_t sak = 0;
    };

    std::optional<Atqa> request(bool wakeUp) { return field_.request(wakeUp); }
    // Anticollision at one level, walking down the collisions (a collided bit is taken as 1); only
    // cards whose first `knownBits` bits are those of `known` take part.
    std::optional<LevelBytes> resolveLevel(int level, LevelBytes known = {}, int knownBits = 0);
    std::optional<std::uint8_t> selectLevel(int level, const LevelBytes& bytes) { return field_.select(level, bytes); }
    // Anticollision and select through every cascade level; `firstLevel` skips the level-1 anticollision.
    std::optional<Selected> selectCard(std::optional<LevelBytes> firstLevel = std::nullopt);
    // Select by a known UID (4, 7 or 10 bytes) from the ready state; the SAK of the last level.
    std::optional<std::uint8_t> selectUid(std::span<const std::uint8_t> uid);
    // HLTA; then a REQA, so that the cards still idle are ready for the next anticollision.
    void haltAndRequest();
    // RATS with FSD 256 and CID 0; opens the block exchange.
    std::optional<Bytes> rats();
    // One APDU through I-blocks, chaining both ways; nullopt when the card stops answering.
    std::optional<Bytes> exchange(std::span<const std::uint8_t> apdu);
    // S(DESELECT) on an ISO 14443-4 connection, else HLTA.
    void deselect();
    void rfReset();

private:
    Field& field_;
    std::size_t cardFrameSize_ = 32;
    std::uint8_t blockNumber_ = 0;
    bool connected_ = false;
    Bytes block_;
};

// The BCC-completed level bytes for four UID bytes as a host sends them.
LevelBytes withBcc(std::span<const std::uint8_t> four);

}  // namespace sim
