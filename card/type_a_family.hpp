// The ISO 14443-A steps of one reader family, as a small table of operations. Each step builds the
// family's own card command and runs it through the family's exchange; a step succeeds only when the
// exchange returns 0.
#pragma once

#include <cstdint>

#include "card/cascade_levels.hpp"
#include "card/iso14443a_card.hpp"
#include "codec/buffer.hpp"
#include "reader/driver/rf_reader.hpp"
#include "reader/family/lx/ilx_reader.hpp"
#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"

struct TypeAFamily {
    // Request for idle cards, or for all cards; a two-byte answer goes into card.atqa.
    bool (*request)(RfReader& reader, bool allCards, Iso14443ACard& card);
    // Anticollision and select through the cascade levels: uid, uidLen and sak of card. Reads the
    // ATQA that request left in card.
    bool (*anticollision)(RfReader& reader, Iso14443ACard& card);
    bool (*halt)(RfReader& reader);
    // Opens ISO 14443-4 on the card just activated; the ATS goes into ats.
    bool (*rats)(RfReader& reader, Iso14443ACard& card, Dovrel::IBuffer& ats);
    // Selects the card of these levels; with rats also opens ISO 14443-4. A family whose RATS answer
    // names the card replaces currentUid4 with what it answered.
    bool (*select)(RfReader& reader, const Dovrel::CascadeLevels& levels, bool rats, Dovrel::IBuffer& ats,
                   Dovrel::LevelBytes& currentUid4);
    bool (*transmit)(RfReader& reader, const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response);
    void (*deselect)(RfReader& reader);
};

extern const TypeAFamily kPvTypeA;
extern const TypeAFamily kTdTypeA;
extern const TypeAFamily kLxTypeA;

// The table of the reader's current driver; null when no family driver is loaded.
const TypeAFamily* typeAFamilyOf(const RfReader& reader);

// The frame base of the reader's driver; the caller knows the family.
template <class Frames>
Frames& framesOf(RfReader& reader) {
    return *dynamic_cast<Frames*>(reader.driver());
}
