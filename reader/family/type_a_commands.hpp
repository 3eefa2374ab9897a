// The ISO 14443-A steps of one reader family, bound to its driver. Each step builds the family's own
// card command and runs it through the family's exchange; a step succeeds only when the exchange
// returns 0. A step the family does not carry fails without touching the device.
#pragma once

#include <cstdint>

#include "codec/buffer.hpp"
#include "reader/family/cascade_levels.hpp"
#include "reader/family/iso14443a_card.hpp"

namespace Dovrel {

class ITypeACommands {
public:
    // Request for idle cards, or for all cards; a two-byte answer goes into card.atqa.
    virtual bool request(bool allCards, Iso14443ACard& card) = 0;
    // Anticollision and select through the cascade levels: uid, uidLen and sak of card. Reads the
    // ATQA that request left in card.
    virtual bool anticollision(Iso14443ACard& card) = 0;
    virtual bool halt() = 0;
    // Opens ISO 14443-4 on the card just activated; the ATS goes into ats.
    virtual bool rats(Iso14443ACard& card, IBuffer& ats) = 0;
    // Readies the card an activation's anticollision found for memory-card commands. A family whose
    // anticollision selected it already has nothing to do.
    virtual bool selectFound(const Iso14443ACard&) { return true; }
    // Selects the card of these levels; with rats also opens ISO 14443-4. A family whose RATS answer
    // names the card replaces currentUid4 with what it answered.
    virtual bool select(const CascadeLevels& levels, bool rats, IBuffer& ats, LevelBytes& currentUid4) = 0;
    // One ISO 14443-4 payload to the active card; the answer replaces response.
    virtual bool transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response) = 0;
    virtual void deselect() = 0;

protected:
    ~ITypeACommands() = default;
};

}  // namespace Dovrel
