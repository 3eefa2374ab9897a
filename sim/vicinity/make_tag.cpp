/*
 * Picks the tag model by the profile's kind and hands it to the field under the card's index in
 * the scenario. A kind without a vicinity model yields null and is passed over.
 */
#include "sim/vicinity/make_tag.hpp"

#include "sim/vicinity/icode_sli_tag.hpp"

namespace sim {

std::unique_ptr<VicinityCard> makeVicinityTag(const CardProfile& profile)
{
    switch (profile.kind) {
        case CardKind::iso15693:
            return std::make_unique<Iso15693Tag>(profile.uid, profile.vicinity);
        case CardKind::icodesli:
            return std::make_unique<IcodeSliTag>(profile.uid, profile.vicinity);
        default:
            return nullptr;
    }
}

void attachVicinityTags(Field& field, const Scenario& scenario)
{
    for (std::size_t i = 0; i < scenario.cards.size(); ++i) {
        // Skipped kinds still advance i, so each model keeps its card's own index.
        if (auto tag = makeVicinityTag(scenario.cards[i]))
            field.setVicinityCard(i, std::move(tag));
    }
}

}  // namespace sim
