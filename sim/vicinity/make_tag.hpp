// The tag models a scenario's vicinity cards get in a field.
#pragma once

#include <memory>

#include "sim/field/field.hpp"
#include "sim/field/scenario.hpp"
#include "sim/field/vicinity_card.hpp"

namespace sim {

// An `Iso15693Tag` for iso15693 and an `IcodeSliTag` for icodesli; null for a Type-A kind.
std::unique_ptr<VicinityCard> makeVicinityTag(const CardProfile& profile);
// Gives every vicinity card of the scenario (built into `field` from it) its tag model.
void attachVicinityTags(Field& field, const Scenario& scenario);

}  // namespace sim
