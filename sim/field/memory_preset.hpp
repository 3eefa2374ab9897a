// The scenario fields that preset a memory card: keys, access bytes and blocks of a Mifare Classic
// card; pages, password, PACK, configuration, counter, signature and lock bytes of an NTAG.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "sim/field/scenario.hpp"

namespace sim {

// Reads the preset fields of one card object into `profile` (its kind and UID already read); false with
// the reason in `error` for a bad field or a field of another kind.
bool parseMemoryPreset(const nlohmann::json& card, CardProfile& profile, std::string& error);

}  // namespace sim
