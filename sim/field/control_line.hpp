// The control lines that place cards in a field and take them out: "place N" and "remove N",
// N being the card's index in the scenario.
#pragma once

#include <string>
#include <string_view>

#include "sim/field/field.hpp"

namespace sim {

// Empty on success, else what was wrong with the line.
std::string applyControlLine(Field& field, std::string_view line);

}  // namespace sim
