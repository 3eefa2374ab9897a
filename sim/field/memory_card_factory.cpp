/*
 * Picks the memory model for a card kind and builds it from the card's identity and preset. The
 * same kind tests steer parseMemoryPreset, so parsing and building agree on which kinds have
 * memory.
 */
#include "sim/field/memory_card_factory.hpp"

#include <algorithm>

#include "sim/memcards/mifare_classic_card.hpp"
#include "sim/memcards/ntag_card.hpp"

namespace sim {

std::optional<NtagModel> ntagModelOf(CardKind kind)
{
    switch (kind) {
        case CardKind::ntag213:
            return NtagModel::ntag213;
        case CardKind::ntag215:
            return NtagModel::ntag215;
        case CardKind::ntag216:
            return NtagModel::ntag216;
        default:
            return std::nullopt;
    }
}

bool isMifareClassic(CardKind kind)
{
    return kind == CardKind::mifare1k || kind == CardKind::mifare4k;
}

std::unique_ptr<MemoryCard> makeMemoryCard(const CardProfile& profile, const TypeACard::Identity& identity)
{
    if (isMifareClassic(profile.kind)) {
        const auto size =
            profile.kind == CardKind::mifare1k ? MifareClassicCard::Size::k1 : MifareClassicCard::Size::k4;
        return std::make_unique<MifareClassicCard>(size, identity.uid, identity.sak, identity.atqa, profile.mifare);
    }
    const auto model = ntagModelOf(profile.kind);
    // The UID goes into a fixed 7-byte array, so this test must come before the copy: a longer one
    // would write past the end, and a shorter one would leave zeros.
    if (!model || identity.uid.size() != 7)
        return nullptr;
    std::array<std::uint8_t, 7> uid{};
    std::copy(identity.uid.begin(), identity.uid.end(), uid.begin());
    return std::make_unique<NtagCard>(*model, uid, profile.ntag);
}

}  // namespace sim
