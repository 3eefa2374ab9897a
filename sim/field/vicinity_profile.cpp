/*
 * Reads the ISO 15693 and ICODE SLI keys of a card object over a profile that already holds the
 * defaults of its kind. parseVicinityProfile calls small typed readers one after another and stops
 * at the first that fails. Those readers treat an absent key as success and leave the target
 * unchanged, which is how defaults survive. Block data and lock lists are checked against the
 * block count and size read just before them.
 */
#include "sim/field/vicinity_profile.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

namespace {

using Json = nlohmann::json;

// Ties a password's JSON spelling to its identifier; `passwords` and `lockedPasswords` both look
// names up here.
struct PasswordName {
    std::string_view name;
    PasswordId id;
};
constexpr std::array<PasswordName, 5> kPasswordNames{{{"read", PasswordId::read},
                                                      {"write", PasswordId::write},
                                                      {"privacy", PasswordId::privacy},
                                                      {"destroy", PasswordId::destroy},
                                                      {"easAfi", PasswordId::easAfi}}};

// The match is exact, including case: "easAfi" is found, "easafi" gives nullopt.
std::optional<PasswordId> passwordByName(std::string_view name)
{
    for (const auto& entry : kPasswordNames) {
        if (entry.name == name)
            return entry.id;
    }
    return std::nullopt;
}

// Both bounds are inclusive. `out` stays empty when the key is absent, so the caller can tell "not
// given" from a given 0.
bool number(const Json& card, const char* key, unsigned low, unsigned high, std::optional<unsigned>& out,
            std::string& error)
{
    if (!card.contains(key))
        return true;
    const auto& value = card[key];
    // The type test comes first because get<unsigned>() throws on text; it also turns away
    // negative numbers and fractions.
    if (!value.is_number_unsigned() || value.get<unsigned>() < low || value.get<unsigned>() > high) {
        error = std::string("`") + key + "` must be a number " + std::to_string(low) + ".." + std::to_string(high);
        return false;
    }
    out = value.get<unsigned>();
    return true;
}

// For fields that have a default: an absent key keeps the byte already in `out`.
bool byteNumber(const Json& card, const char* key, std::uint8_t& out, std::string& error)
{
    std::optional<unsigned> value;
    if (!number(card, key, 0, 0xFF, value, error))
        return false;
    if (value)
        out = static_cast<std::uint8_t>(*value);
    return true;
}

// For fields where "unset" has its own meaning: an absent key leaves the optional empty, while an
// explicit 0 is stored as a value.
bool optionalByte(const Json& card, const char* key, std::optional<std::uint8_t>& out, std::string& error)
{
    std::optional<unsigned> value;
    if (!number(card, key, 0, 0xFF, value, error))
        return false;
    if (value)
        out = static_cast<std::uint8_t>(*value);
    return true;
}

bool flag(const Json& card, const char* key, bool& out, std::string& error)
{
    if (!card.contains(key))
        return true;
    if (!card[key].is_boolean()) {
        error = std::string("`") + key + "` must be true or false";
        return false;
    }
    out = card[key].get<bool>();
    return true;
}

// Sets no error text itself; each caller words its own, covering the type, the hex digits and the
// length in one message.
std::optional<Bytes> hex(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return parseHex(value.get<std::string>());
}

// Values are read before locks, so that a lock can find the entry its password already has.
bool passwords(const Json& card, VicinityProfile& profile, std::string& error)
{
    if (card.contains("passwords")) {
        const auto& list = card["passwords"];
        if (!list.is_object()) {
            error = "`passwords` must be an object of names and 4 hex bytes";
            return false;
        }
        for (const auto& [name, value] : list.items()) {
            const auto id = passwordByName(name);
            const auto bytes = hex(value);
            if (!id || !bytes || bytes->size() != 4) {
                error = "`passwords`: `" + name + "` must be read, write, privacy, destroy or easAfi with 4 hex bytes";
                return false;
            }
            // Starts with a zero value and unlocked; the four bytes are then copied in the order
            // written. A JSON object holds each name once, so this loop adds at most one entry per
            // password.
            PasswordProfile password{*id};
            std::copy(bytes->begin(), bytes->end(), password.value.begin());
            profile.passwords.push_back(password);
        }
    }
    if (!card.contains("lockedPasswords"))
        return true;
    const auto& locked = card["lockedPasswords"];
    if (!locked.is_array()) {
        error = "`lockedPasswords` must be an array of password names";
        return false;
    }
    for (const auto& name : locked) {
        const auto id = name.is_string() ? passwordByName(name.get<std::string>()) : std::nullopt;
        if (!id) {
            error = "`lockedPasswords` holds read, write, privacy, destroy or easAfi";
            return false;
        }
        auto it =
            std::find_if(profile.passwords.begin(), profile.passwords.end(), [&](auto& p) { return p.id == *id; });
        // A password may be locked without being given a value. With `lockedPasswords` of
        // ["privacy"] and no `passwords`, an entry of 00000000 is added and marked locked. A name
        // listed twice finds the same entry again.
        if (it == profile.passwords.end())
            it = profile.passwords.insert(profile.passwords.end(), PasswordProfile{*id});
        it->locked = true;
    }
    return true;
}

bool memory(const Json& card, VicinityProfile& profile, std::string& error)
{
    std::optional<unsigned> count;
    std::optional<unsigned> size;
    if (!number(card, "blockCount", 1, 256, count, error))
        return false;
    if (!number(card, "blockSize", 1, 32, size, error))
        return false;
    // Count and size are settled before the blocks and locks below, whose limits depend on them.
    // value_or keeps the default of the kind for whichever is absent.
    profile.blockCount = count.value_or(profile.blockCount);
    profile.blockSize = size.value_or(profile.blockSize);
    if (card.contains("blocks")) {
        const auto bytes = hex(card["blocks"]);
        // Shorter data is accepted and stored at its own length, without padding. An SLI with
        // default geometry takes up to 28 x 4 = 112 bytes, a plain tag 64 x 4 = 256.
        if (!bytes || bytes->size() > profile.blockCount * profile.blockSize) {
            error = "`blocks` must be hex text of at most blockCount x blockSize bytes";
            return false;
        }
        profile.blocks = *bytes;
    }
    if (!card.contains("lockedBlocks"))
        return true;
    const auto& locked = card["lockedBlocks"];
    if (!locked.is_array()) {
        error = "`lockedBlocks` must be an array of block numbers";
        return false;
    }
    for (const auto& block : locked) {
        // Blocks count from zero, so with 28 blocks the highest number accepted is 27.
        if (!block.is_number_unsigned() || block.get<unsigned>() >= profile.blockCount) {
            error = "`lockedBlocks` holds block numbers below blockCount";
            return false;
        }
        profile.lockedBlocks.push_back(block.get<unsigned>());
    }
    return true;
}

}  // namespace

VicinityProfile defaultVicinityProfile(CardKind kind)
{
    VicinityProfile profile;
    // Only the block count and IC reference differ for an SLI; its block size stays at the
    // struct's 4 bytes.
    if (kind == CardKind::icodesli) {
        profile.blockCount = 28;
        profile.icReference = 0x01;
    }
    return profile;
}

bool parseVicinityProfile(const Json& card, VicinityProfile& profile, std::string& error)
{
    // The chain short-circuits, so `error` holds the message of the first bad key. Keys read
    // before it have already been written to `profile`, so after a false return the profile is
    // half filled and must be dropped, as parseCard does.
    if (!byteNumber(card, "dsfid", profile.dsfid, error) || !byteNumber(card, "afi", profile.afi, error) ||
        !flag(card, "dsfidLocked", profile.dsfidLocked, error) || !flag(card, "afiLocked", profile.afiLocked, error) ||
        !memory(card, profile, error) || !byteNumber(card, "icReference", profile.icReference, error) ||
        !flag(card, "eas", profile.eas, error) || !flag(card, "easLocked", profile.easLocked, error) ||
        !flag(card, "easProtected", profile.easProtected, error) ||
        !flag(card, "afiProtected", profile.afiProtected, error) || !passwords(card, profile, error) ||
        !optionalByte(card, "authStart", profile.authStart, error)) {
        return false;
    }
    if (card.contains("randomNumber")) {
        const auto bytes = hex(card["randomNumber"]);
        if (!bytes || bytes->size() != 2) {
            error = "`randomNumber` must be 2 hex bytes";
            return false;
        }
        // Stays unset when the key is absent; when given, the bytes keep the order of the hex
        // text.
        profile.randomNumber = std::array<std::uint8_t, 2>{(*bytes)[0], (*bytes)[1]};
    }
    return true;
}

}  // namespace sim
