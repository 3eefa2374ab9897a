/*
 * Checks the memory keys of one scenario card's JSON and stores them in its profile, from which
 * makeMemoryCard presets the card. The profile must already hold the kind and, for an NTAG, the
 * UID, since the checks read them. Keys that belong to other kinds are refused before parsing
 * starts. Helpers return false with the reason in error and their callers stop at once, so the
 * first fault is the one reported, and the profile may then be partly filled.
 */
#include "sim/field/memory_preset.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "sim/field/memory_card_factory.hpp"
#include "sim/memcards/mifare_access.hpp"

namespace sim {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 2> kMifareFields{"sectors", "blocks"};
// Serves only to refuse these keys on other kinds: a key added to parseNtag but not here would be
// ignored on those cards without an error.
constexpr std::array<std::string_view, 13> kNtagFields{
    "pages",   "password", "pack",      "auth0",      "prot",       "cfgLock", "nfcCounter", "counterProtected",
    "authlim", "counter",  "signature", "staticLock", "dynamicLock"};

std::string quoted(std::string_view name)
{
    std::string out(1, '`');
    out.append(name);
    out.push_back('`');
    return out;
}

std::optional<Bytes> hexValue(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return parseHex(value.get<std::string>());
}

template <std::size_t N>
bool fixedHex(const Json& object, const char* name, std::array<std::uint8_t, N>& out, std::string& error)
{
    // at throws when the key is missing, so callers test for it first. out is written only once
    // the length is right.
    const auto bytes = hexValue(object.at(name));
    if (!bytes || bytes->size() != N) {
        error = quoted(name) + " must be " + std::to_string(N) + " hex bytes";
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

template <std::size_t N>
bool optionalHex(const Json& object, const char* name, std::optional<std::array<std::uint8_t, N>>& out,
                 std::string& error)
{
    if (!object.contains(name))
        return true;
    // Engaged only when the key exists, so a key left out stays distinct from one given as zeros.
    out.emplace();
    return fixedHex(object, name, *out, error);
}

bool number(const Json& object, const char* name, unsigned min, unsigned max, unsigned& out, std::string& error)
{
    const auto& value = object.at(name);
    // Parsed JSON integers count as unsigned only when not negative, so -1 and 1.5 fail the first
    // test. The range is checked in the wide type because 4294967297 narrowed to a 32-bit unsigned
    // would pass as 1.
    if (!value.is_number_unsigned() || value.get<unsigned long long>() < min || value.get<unsigned long long>() > max) {
        error = quoted(name) + " must be a number " + std::to_string(min) + ".." + std::to_string(max);
        return false;
    }
    out = value.get<unsigned>();
    return true;
}

bool optionalByte(const Json& object, const char* name, unsigned max, std::optional<std::uint8_t>& out,
                  std::string& error)
{
    if (!object.contains(name))
        return true;
    unsigned value = 0;
    if (!number(object, name, 0, max, value, error))
        return false;
    // max must not exceed 255, or this cast would drop the high bits.
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool optionalFlag(const Json& object, const char* name, std::optional<bool>& out, std::string& error)
{
    if (!object.contains(name))
        return true;
    if (!object[name].is_boolean()) {
        error = quoted(name) + " must be true or false";
        return false;
    }
    out = object[name].get<bool>();
    return true;
}

// Every element of the array `name` must be an object with the key `required`.
bool entries(const Json& card, const char* name, const char* required, std::string& error)
{
    if (!card[name].is_array()) {
        error = quoted(name) + " must be an array";
        return false;
    }
    for (const auto& entry : card[name]) {
        // Once this has passed, the callers' number call can read the required key without at
        // throwing. An empty array passes too and presets nothing.
        if (!entry.is_object() || !entry.contains(required)) {
            error = "every entry of " + quoted(name) + " is an object with " + quoted(required);
            return false;
        }
    }
    return true;
}

bool parseMifare(const Json& card, CardProfile& profile, std::string& error)
{
    const int sectors = profile.kind == CardKind::mifare1k ? 16 : 40;
    if (card.contains("sectors")) {
        if (!entries(card, "sectors", "sector", error))
            return false;
        for (const auto& entry : card["sectors"]) {
            MifareSectorPreset preset;
            unsigned sector = 0;
            if (!number(entry, "sector", 0, static_cast<unsigned>(sectors - 1), sector, error))
                return false;
            preset.sector = static_cast<std::uint8_t>(sector);
            if (!optionalHex(entry, "keyA", preset.keyA, error) || !optionalHex(entry, "keyB", preset.keyB, error) ||
                !optionalHex(entry, "access", preset.access, error)) {
                return false;
            }
            // `access` begins at trailer byte 6, so its first three bytes are the ones the message
            // calls 6..8.
            if (preset.access &&
                !mifare::decodeAccessBits(std::span<const std::uint8_t, 3>(preset.access->data(), 3))) {
                error = "`access` bytes 6..8 must hold every access bit beside its inverse";
                return false;
            }
            profile.mifare.sectors.push_back(preset);
        }
    }
    if (card.contains("blocks")) {
        if (!entries(card, "blocks", "block", error))
            return false;
        // The first block of the sector just past the end, less one, is the card's last block: 63
        // for 16 sectors and 255 for 40, so a block number fits the preset's byte.
        const unsigned lastBlock = static_cast<unsigned>(mifare::firstBlock(sectors) - 1);
        for (const auto& entry : card["blocks"]) {
            MifareBlockPreset preset;
            unsigned block = 0;
            // Block 0 is left out because it holds the UID, which the card model gets from its
            // identity.
            if (!number(entry, "block", 1, lastBlock, block, error))
                return false;
            if (mifare::isTrailer(static_cast<int>(block))) {
                error = "block " + std::to_string(block) + " is a sector trailer: preset it with `sectors`";
                return false;
            }
            preset.block = static_cast<std::uint8_t>(block);
            if (!entry.contains("data")) {
                error = "every entry of `blocks` has `data`";
                return false;
            }
            if (!fixedHex(entry, "data", preset.data, error))
                return false;
            profile.mifare.blocks.push_back(preset);
        }
    }
    return true;
}

bool parseNtag(const Json& card, CardProfile& profile, NtagModel model, std::string& error)
{
    // makeMemoryCard returns null for an NTAG with any other UID length; catching it here gives
    // the user a reason.
    if (profile.uid.size() != 7) {
        error = "an NTAG `uid` has 7 bytes";
        return false;
    }
    const unsigned pageCount = static_cast<unsigned>(ntagLayout(model).pageCount);
    auto& preset = profile.ntag;
    if (card.contains("pages")) {
        if (!entries(card, "pages", "page", error))
            return false;
        for (const auto& entry : card["pages"]) {
            unsigned page = 0;
            // Pages 0 to 2 hold the UID and the static lock bytes, which have keys of their own.
            if (!number(entry, "page", 3, pageCount - 1, page, error))
                return false;
            const auto data = entry.contains("data") ? hexValue(entry["data"]) : std::nullopt;
            // One entry may span several pages. On a 45-page tag, page 43 takes 8 bytes (43 + 2 =
            // 45) but not 12 (43 + 3 = 46).
            if (!data || data->empty() || data->size() % 4 != 0 || page + data->size() / 4 > pageCount) {
                error = "`data` of page " + std::to_string(page) + " must be hex, 4 bytes per page, within the " +
                        std::to_string(pageCount) + " pages";
                return false;
            }
            preset.pages.push_back({static_cast<std::uint8_t>(page), *data});
        }
    }
    if (card.contains("counter")) {
        unsigned counter = 0;
        if (!number(card, "counter", 0, 0xFFFFFF, counter, error))
            return false;
        preset.counter = counter;
    }
    // signature is a plain array rather than an optional, so without the key the preset keeps what
    // it already held.
    if (card.contains("signature") && !fixedHex(card, "signature", preset.signature, error))
        return false;
    // The chain stops at the first bad key, so a later one cannot overwrite its error.
    return optionalHex(card, "password", preset.password, error) && optionalHex(card, "pack", preset.pack, error) &&
           optionalByte(card, "auth0", 0xFF, preset.auth0, error) &&
           optionalByte(card, "authlim", 7, preset.authlim, error) && optionalFlag(card, "prot", preset.prot, error) &&
           optionalFlag(card, "cfgLock", preset.cfgLock, error) &&
           optionalFlag(card, "nfcCounter", preset.nfcCounter, error) &&
           optionalFlag(card, "counterProtected", preset.counterProtected, error) &&
           optionalHex(card, "staticLock", preset.staticLock, error) &&
           optionalHex(card, "dynamicLock", preset.dynamicLock, error);
}

template <std::size_t N>
bool refuseFields(const Json& card, const std::array<std::string_view, N>& fields, const char* kinds,
                  std::string& error)
{
    for (const auto field : fields) {
        if (card.contains(field)) {
            error = quoted(field) + " is only for " + kinds + " cards";
            return false;
        }
    }
    return true;
}

}  // namespace

// A Mifare Classic card is checked for NTAG keys, an NTAG card for Mifare keys, and a kind without
// either memory for both; for that last kind, true means only that none of them was given.
bool parseMemoryPreset(const Json& card, CardProfile& profile, std::string& error)
{
    const auto model = ntagModelOf(profile.kind);
    if (!isMifareClassic(profile.kind) && !refuseFields(card, kMifareFields, "mifare1k and mifare4k", error))
        return false;
    if (!model && !refuseFields(card, kNtagFields, "ntag213, ntag215 and ntag216", error))
        return false;
    if (isMifareClassic(profile.kind))
        return parseMifare(card, profile, error);
    if (model)
        return parseNtag(card, profile, *model, error);
    return true;
}

}  // namespace sim
