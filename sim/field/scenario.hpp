// A scenario: the cards of one emulated field and the reader's starting line speed, read from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cpucard/preset.hpp"
#include "sim/field/bytes.hpp"
#include "sim/field/card_kind.hpp"
#include "sim/field/type_a_card.hpp"
#include "sim/field/vicinity_profile.hpp"
#include "sim/memcards/presets.hpp"

namespace sim {

struct CardProfile {
    CardKind kind = CardKind::mifare1k;
    Bytes uid;  // vicinity cards: most significant byte (E0) first
    bool present = true;
    std::optional<Atqa> atqa;                 // else derived from the kind and the UID length
    std::optional<std::uint8_t> sak;          // else the kind's
    std::optional<Bytes> ats;                 // else the default ATS of ISO 14443-4 cards
    std::optional<cpu::CpuPreset> cpuPreset;  // `purse`: a CPU card personalised with a purse
    MifareClassicPreset mifare;               // memory presets, used by the kinds they belong to
    NtagPreset ntag;
    VicinityProfile vicinity;  // iso15693 and icodesli only
};

struct Scenario {
    std::vector<CardProfile> cards;
    unsigned ksLineSpeed = 9600;  // the KS reader's line speed at power-up: 9600 or 57600
};

// nullopt with a reason in `error` for bad JSON or a field of the wrong type or value.
std::optional<Scenario> parseScenario(std::string_view json, std::string& error);
std::optional<Scenario> loadScenario(const std::string& path, std::string& error);

// The identity a profile gives its card: UID, ATQA, SAK and ATS.
TypeACard::Identity identityOf(const CardProfile& profile);

}  // namespace sim
