/*
 * Turns scenario JSON into card profiles, and a profile into the identity its Type-A card shows in
 * the field. loadScenario reads a file and hands its text to parseScenario, which checks the
 * top-level fields and runs parseCard on each array element. parseCard settles the kind first,
 * because the kind decides which UID lengths, which `purse` and which memory fields are allowed.
 * Failure travels upward as an empty result with the reason in `error`, and parseCard puts the
 * card's index in front of it. identityOf runs later and fills in what the scenario left unset.
 */
#include "sim/field/scenario.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/cpucard/cpu_card.hpp"
#include "sim/field/memory_preset.hpp"

namespace sim {

namespace {

using Json = nlohmann::json;

// TL, T0 (FSCI 8 = 256 bytes, TA TB TC follow), TA, TB, TC.
const Bytes kDefaultAts{0x05, 0x78, 0x80, 0x70, 0x02};

// Needs the field to exist: at() throws on a missing key, so callers test contains() first. A
// value that is not a string takes the same error path as text parseHex refuses.
std::optional<Bytes> hexField(const Json& card, const char* name, std::string& error)
{
    const auto& value = card.at(name);
    std::optional<Bytes> bytes;
    if (value.is_string())
        bytes = parseHex(value.get<std::string>());
    if (!bytes)
        error = std::string("`") + name + "` must be hex text";
    return bytes;
}

// An absent field counts as success and leaves `out` alone, so the preset's own default stays in
// force. The error text carries the `purse.` prefix, which ties this helper to purse fields.
bool unsignedField(const Json& object, const char* name, std::uint32_t& out, std::string& error)
{
    if (!object.contains(name))
        return true;
    const auto& value = object[name];
    // Negative numbers and fractions fail the type test. The value is compared as 64 bits because
    // a narrower read would turn 4294967296 into 0 and let it pass.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFF) {
        error = std::string("`purse.") + name + "` must be a number 0..4294967295";
        return false;
    }
    out = value.get<std::uint32_t>();
    return true;
}

// `purse`: key (hex), pin (digits), aid (hex), ed, ep, overdrawLimit; each optional.
std::optional<cpu::CpuPreset> parsePreset(const Json& purse, std::string& error)
{
    if (!purse.is_object()) {
        error = "`purse` must be an object";
        return std::nullopt;
    }
    cpu::CpuPreset preset;
    // Each name is paired with the address of its member, so the loop writes straight into
    // `preset`; a name missing from the JSON keeps the member's default.
    for (const auto& [name, field] : {std::pair{"key", &preset.key}, std::pair{"aid", &preset.aid}}) {
        if (!purse.contains(name))
            continue;
        auto bytes = hexField(purse, name, error);
        if (!bytes)
            return std::nullopt;
        *field = *bytes;
    }
    if (purse.contains("pin")) {
        // A pin written as a JSON number ends up as nullopt here, just like text packPin rejects,
        // so one message covers both. As text the pin also keeps its leading zeros.
        const auto pin = purse["pin"].is_string() ? cpu::packPin(purse["pin"].get<std::string>()) : std::nullopt;
        if (!pin) {
            error = "`purse.pin` must be decimal digits (at most 12)";
            return std::nullopt;
        }
        preset.pin = *pin;
    }
    if (!unsignedField(purse, "ed", preset.ed, error) || !unsignedField(purse, "ep", preset.ep, error) ||
        !unsignedField(purse, "overdrawLimit", preset.overdrawLimit, error)) {
        return std::nullopt;
    }
    // The card itself judges the values: it must accept the whole personalisation.
    cpu::CpuCard probe;
    // The probe card exists only for this test and is discarded on return. Fields the purse left
    // out are judged with their defaults. The limit is compared first, since the field was read as
    // 32 bits but may only fill 24, up to 16777215.
    if (preset.overdrawLimit > 0xFFFFFF || !cpu::personalise(probe, preset)) {
        error =
            "`purse` needs an 8- or 16-byte key, a pin of 3 to 12 digits, an aid of at most 16 bytes and a 24-bit "
            "overdrawLimit";
        return std::nullopt;
    }
    return preset;
}

// `index` counts from zero, so the second card of the array reports as "card 1: ". The optional
// fields are read only after kind and UID have passed.
std::optional<CardProfile> parseCard(const Json& card, std::size_t index, std::string& error)
{
    const std::string where = "card " + std::to_string(index) + ": ";
    if (!card.is_object()) {
        error = where + "not an object";
        return std::nullopt;
    }
    CardProfile profile;
    // The order of the tests matters: get<std::string>() throws on a value of another type, so
    // is_string() has to come before the name lookup.
    if (!card.contains("type") || !card["type"].is_string() || !cardKindByName(card["type"].get<std::string>())) {
        error = where + "`type` must be one of mifare1k, mifare4k, ntag213, ntag215, ntag216, cpu, iso15693, icodesli";
        return std::nullopt;
    }
    profile.kind = *cardKindByName(card["type"].get<std::string>());
    if (!card.contains("uid")) {
        error = where + "`uid` is missing";
        return std::nullopt;
    }
    auto uid = hexField(card, "uid", error);
    const bool vicinity = cardKindInfo(profile.kind).technology == Technology::vicinity;
    // The size test precedes front() in the Type-A branches and in the vicinity one, so an empty
    // UID is turned away before its first byte is read. A refused UID is reset, which sends it to
    // the same exit below as bad hex text, where the card's index is added.
    if (uid && !vicinity && (uid->size() != 4 && uid->size() != 7 && uid->size() != 10)) {
        error = "a Type-A `uid` has 4, 7 or 10 bytes";
        uid.reset();
    } else if (uid && !vicinity && uid->front() == kCascadeTag) {
        error = "a `uid` cannot start with the cascade tag 88";
        uid.reset();
    } else if (uid && vicinity && (uid->size() != 8 || uid->front() != 0xE0)) {
        error = "an ISO 15693 `uid` has 8 bytes, the first E0";
        uid.reset();
    }
    if (!uid) {
        error = where + error;
        return std::nullopt;
    }
    profile.uid = *uid;
    if (card.contains("present")) {
        if (!card["present"].is_boolean()) {
            error = where + "`present` must be true or false";
            return std::nullopt;
        }
        profile.present = card["present"].get<bool>();
    }
    if (card.contains("atqa")) {
        auto atqa = hexField(card, "atqa", error);
        if (!atqa || atqa->size() != 2) {
            error = where + "`atqa` must be 2 hex bytes";
            return std::nullopt;
        }
        // The bytes are kept in the order written: "4400" gives {0x44, 0x00}, the order in which
        // identityOf builds a derived ATQA, with the UID size bits in the first byte.
        profile.atqa = Atqa{(*atqa)[0], (*atqa)[1]};
    }
    if (card.contains("sak")) {
        if (!card["sak"].is_number_unsigned() || card["sak"].get<unsigned>() > 0xFF) {
            error = where + "`sak` must be a number 0..255";
            return std::nullopt;
        }
        profile.sak = static_cast<std::uint8_t>(card["sak"].get<unsigned>());
    }
    if (card.contains("ats")) {
        auto ats = hexField(card, "ats", error);
        // The length byte counts itself, as in the default ATS, where 05 leads five bytes. The
        // empty() test must stay ahead of front().
        if (!ats || ats->empty() || ats->front() != ats->size()) {
            error = where + "`ats` must be hex bytes whose first byte is their count";
            return std::nullopt;
        }
        profile.ats = *ats;
    }
    if (card.contains("purse")) {
        if (profile.kind != CardKind::cpu) {
            error = where + "only a `cpu` card has a `purse`";
            return std::nullopt;
        }
        profile.cpuPreset = parsePreset(card["purse"], error);
        if (!profile.cpuPreset) {
            error = where + error;
            return std::nullopt;
        }
    }
    if (vicinity) {
        // The defaults of the kind go in first and the card's keys are read over them, so a key
        // that is absent keeps the default.
        profile.vicinity = defaultVicinityProfile(profile.kind);
        if (!parseVicinityProfile(card, profile.vicinity, error)) {
            error = where + error;
            return std::nullopt;
        }
    }
    // Vicinity tags read their own `blocks`; the memory presets belong to the Type-A kinds.
    if (!vicinity && !parseMemoryPreset(card, profile, error)) {
        error = where + error;
        return std::nullopt;
    }
    return profile;
}

}  // namespace

// A scenario without `cards` is valid and yields an empty field. The first bad card rejects the
// whole scenario, so a caller never gets a partial card list.
std::optional<Scenario> parseScenario(std::string_view json, std::string& error)
{
    // With exceptions turned off, malformed text comes back as a discarded value. The root is
    // const, and [] with a missing key is undefined on a const object, hence a contains() before
    // each such access.
    const Json root = Json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "a scenario is one JSON object";
        return std::nullopt;
    }
    Scenario scenario;
    if (root.contains("ksLineSpeed")) {
        const auto& speed = root["ksLineSpeed"];
        if (!speed.is_number_unsigned() || (speed.get<unsigned>() != 9600 && speed.get<unsigned>() != 57600)) {
            error = "`ksLineSpeed` must be 9600 or 57600";
            return std::nullopt;
        }
        scenario.ksLineSpeed = speed.get<unsigned>();
    }
    if (!root.contains("cards"))
        return scenario;
    if (!root["cards"].is_array()) {
        error = "`cards` must be an array";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < root["cards"].size(); ++i) {
        auto card = parseCard(root["cards"][i], i, error);
        if (!card)
            return std::nullopt;
        scenario.cards.push_back(std::move(*card));
    }
    return scenario;
}

// Only a file that cannot be opened is reported with its path. An empty file opens, then fails in
// parseScenario as not being a JSON object.
std::optional<Scenario> loadScenario(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str(), error);
}

// An ATQA or SAK from the scenario is used as it stands, even where it disagrees with the UID
// length or the kind. The ATS is filled in for every card, but TypeACard sends it only if the SAK
// announces ISO 14443-4 and the card has an application.
TypeACard::Identity identityOf(const CardProfile& profile)
{
    const auto& info = cardKindInfo(profile.kind);
    // ATQA bits 7..6: UID size single, double or triple.
    const std::uint8_t sizeBits = profile.uid.size() == 10 ? 0x80 : profile.uid.size() == 7 ? 0x40 : 0x00;
    TypeACard::Identity identity;
    identity.uid = profile.uid;
    // The size bits are merged into the first byte: frame bits of 0x04 with a 7-byte UID would
    // give 0x04 | 0x40 = 0x44.
    identity.atqa = profile.atqa.value_or(Atqa{static_cast<std::uint8_t>(info.atqaFrameBits | sizeBits), 0x00});
    identity.sak = profile.sak.value_or(info.sak);
    identity.ats = profile.ats.value_or(kDefaultAts);
    return identity;
}

}  // namespace sim
