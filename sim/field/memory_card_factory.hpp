// The memory card models behind the card kinds that have one (Mifare Classic, NTAG).
#pragma once

#include <memory>
#include <optional>

#include "sim/field/card_kind.hpp"
#include "sim/field/memory_card.hpp"
#include "sim/field/scenario.hpp"
#include "sim/field/type_a_card.hpp"
#include "sim/memcards/ntag_layout.hpp"

namespace sim {

std::optional<NtagModel> ntagModelOf(CardKind kind);
bool isMifareClassic(CardKind kind);

// The memory model of a scenario card, preset from its profile and answering with the card's identity; null
// for kinds without one and for an NTAG whose UID does not have 7 bytes.
std::unique_ptr<MemoryCard> makeMemoryCard(const CardProfile& profile, const TypeACard::Identity& identity);

}  // namespace sim
