// The control lines that place cards in a field and take them out: "place N", "remove N" and
// "remove N after K" (the card leaves once it has taken K more memory-card frames), N being the card's
// index in the scenario.
#pragma once

#include <string>
#include <string_view>

#include "sim/field/field.hpp"

namespace sim {

// Empty on success, else what was wrong with the line.
std::string applyControlLine(Field& field, std::string_view line);

}  // namespace sim
