/*
 * Answers the two key-data requests by checking their fields, deriving the keys and writing them
 * as hex text into the reply. work finds the handler by code, and both handlers go through
 * keyDataCommand, which checks the shared fields, the UID and the type before it calls the step
 * for that command. A missing or mistyped field is a protocol violation, whereas a field of the
 * right type with an unusable value gets a normal reply with an error code. The checks come before
 * the derivation because the derivation functions do not validate their input.
 */
#include "keys/key_data_commands.hpp"

#include <array>
#include <string>

#include "codec/hex.hpp"
#include "keys/cpu_key_derivation.hpp"
#include "keys/installation_constants.hpp"
#include "keys/mifare_key_derivation.hpp"
#include "protocol/command_table.hpp"
#include "protocol/request_fields.hpp"

namespace {

constexpr auto kString = Json::value_t::string;
constexpr auto kInteger = Json::value_t::number_integer;
constexpr auto kObject = Json::value_t::object;

// The envelope every key-data request shares: `uid` text, `type` number, `data` object.
bool hasCommonFields(const Json& request)
{
    // The key-data steps index these members directly, and a lookup on a const Json needs the
    // member to exist, so this check has to pass before they run.
    return hasField(request, "uid", kString) && hasField(request, "type", kInteger) &&
           hasField(request, "data", kObject);
}

// The derivation type when it is one of 0, 1 and 2; -1 otherwise.
int derivationType(const Json& request)
{
    std::int64_t type = 0;
    // A type of 3 or -5 also ends as -1, which the caller answers with a parameter error, not as a
    // violation.
    return readInRange(request["type"], 0, 2, type) ? static_cast<int>(type) : -1;
}

template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& bytes)
{
    std::string text;
    Dovrel::bufToHex(bytes.data(), static_cast<std::int64_t>(N), text, true);
    return text;
}

// Lets a step set its error code and leave in one statement; success takes the same way with the
// code Ok.
int answer(Json& reply, int error)
{
    setError(reply, error);
    return HandlerResult::Reply;
}

// retval is written only after the checks of the chosen type have passed, so an error reply keeps
// the empty text set by keyDataCommand.
int mifareKeyOfType(int type, const std::uint8_t* uid, const Json& data, Json& reply)
{
    switch (type) {
        case 0: {
            if (!hasField(data, "key", kString))
                return HandlerResult::Violation;
            key_data::MifareKey key;
            if (!readHexArea(data["key"], key))
                return answer(reply, ErrorCode::KeyFormat);
            reply["retval"] = hexOf(key_data::maskedKey(uid, key));
            return answer(reply, ErrorCode::Ok);
        }
        case 1: {
            if (!hasField(data, "key", kString))
                return HandlerResult::Violation;
            // This type takes a 4-byte key, not a 6-byte one: crcKey joins it with four UID bytes
            // to an 8-byte input.
            std::array<std::uint8_t, 4> key;
            if (!readHexArea(data["key"], key))
                return answer(reply, ErrorCode::KeyFormat);
            reply["retval"] = hexOf(key_data::crcKey(uid, key));
            return answer(reply, ErrorCode::Ok);
        }
        // Stands for type 2, as keyDataCommand lets only 0, 1 and 2 through. It takes no key: the
        // sector, dealer and code are mixed with the UID instead.
        default: {
            if (!hasField(data, "sector", kInteger) || !hasField(data, "dealer", kString) ||
                !hasField(data, "code", kInteger)) {
                return HandlerResult::Violation;
            }
            std::array<std::uint8_t, 3> dealer;
            if (!readHexArea(data["dealer"], dealer))
                return answer(reply, ErrorCode::DataFormat);
            std::int64_t sector = 0;
            std::int64_t code = 0;
            // These limits make the narrowing casts below lossless: sector 15 is accepted, 16 is
            // refused, and code may use its full 16 bits.
            if (!readInRange(data["sector"], 0, 15, sector) || !readInRange(data["code"], 0, 0xFFFF, code)) {
                return answer(reply, ErrorCode::BadParameter);
            }
            reply["retval"] = hexOf(
                key_data::sectorKey(uid, static_cast<std::uint8_t>(sector), static_cast<std::uint16_t>(code), dealer));
            return answer(reply, ErrorCode::Ok);
        }
    }
}

// Names and keys are paired by position. Both arrays share N, so lists of different lengths do not
// compile, but a changed order would put keys under the wrong names.
template <std::size_t N, std::size_t K>
Json keySet(const std::array<const char*, N>& names, const std::array<std::array<std::uint8_t, K>, N>& keys)
{
    Json set = Json::object();
    for (std::size_t i = 0; i < N; ++i)
        set[names[i]] = hexOf(keys[i]);
    return set;
}

// Type 0 has its own fields and returns early; types 1 and 2 share the sysKey field but read it
// into arrays of 6 and 8 bytes.
int cpuKeysOfType(int type, const std::uint8_t* uid, const Json& data, Json& reply)
{
    if (type == 0) {
        if (!hasField(data, "dealerCode", kInteger) || !hasField(data, "code", kInteger) ||
            !hasField(data, "dealerParam", kString)) {
            return HandlerResult::Violation;
        }
        std::array<std::uint8_t, 4> dealerParam;
        if (!readHexArea(data["dealerParam"], dealerParam))
            return answer(reply, ErrorCode::DataFormat);
        std::int64_t dealerCode = 0;
        if (!readInRange(data["dealerCode"], 0, 0xFFFF, dealerCode))
            return answer(reply, ErrorCode::BadParameter);
        // Unlike dealerCode, this value has no range check and only its low byte is used: 300
        // (0x12C) becomes 0x2C.
        const auto code = static_cast<std::uint8_t>(lowInt32(data["code"]) & 0xFF);
        reply["retval"] = keySet(key_data::kLabelKeyNames,
                                 key_data::labelKeys(uid, static_cast<std::uint16_t>(dealerCode), code, dealerParam));
        return answer(reply, ErrorCode::Ok);
    }
    if (!hasField(data, "sysKey", kString))
        return HandlerResult::Violation;
    if (type == 1) {
        std::array<std::uint8_t, 6> sysKey;
        if (!readHexArea(data["sysKey"], sysKey))
            return answer(reply, ErrorCode::DataFormat);
        std::array<key_data::Key16, 6> keys;
        // Returning here keeps a partly filled key array out of the reply when the cipher fails.
        if (!key_data::tweakedKeys(uid, sysKey, keys))
            return answer(reply, ErrorCode::BadParameter);
        Json set = keySet(key_data::kTweakedKeyNames, keys);
        // The PIN is a fixed installation value, the same for each card, and does not depend on
        // the UID. Type 1 uses text B and type 2 text A, so the two must not be swapped.
        set["PIN"] = key_data::kDefaultPinB;
        reply["retval"] = std::move(set);
        return answer(reply, ErrorCode::Ok);
    }
    // Only type 2 gets this far, since the branches for types 0 and 1 return on their own.
    key_data::Key8 sysKey;
    if (!readHexArea(data["sysKey"], sysKey))
        return answer(reply, ErrorCode::DataFormat);
    std::array<key_data::Key16, 9> keys;
    if (!key_data::shuffledKeys(uid, sysKey, keys))
        return answer(reply, ErrorCode::BadParameter);
    Json set = keySet(key_data::kShuffledKeyNames, keys);
    set["PIN"] = key_data::kDefaultPinA;
    reply["retval"] = std::move(set);
    return answer(reply, ErrorCode::Ok);
}

// Shared by both commands: the common fields, the UID and the type; then the type's own step.
template <typename Derive>
int keyDataCommand(const Json& request, Json& reply, Json emptyResult, Derive derive)
{
    if (!hasCommonFields(request))
        return HandlerResult::Violation;
    // Set before the value checks, so error replies carry a retval too: an empty text for code 405
    // and null for code 406. A violation leaves before this and adds nothing.
    reply["retval"] = std::move(emptyResult);
    // Ten bytes are read, though the derivations use only the first four. The UID is checked
    // before the type, so a request with both wrong reports the data format error.
    std::array<std::uint8_t, 10> uid;
    if (!readHexArea(request["uid"], uid))
        return answer(reply, ErrorCode::DataFormat);
    const int type = derivationType(request);
    if (type < 0)
        return answer(reply, ErrorCode::BadParameter);
    // The step gets a pointer into the local uid array, so it must not keep it after returning.
    return derive(type, uid.data(), request["data"], reply);
}

// Code 405: a diversified 6-byte Mifare Classic sector key.
int mifareKeyCommand(const Json& request, Json& reply)
{
    return keyDataCommand(request, reply, "", mifareKeyOfType);
}

// Code 406: a diversified CPU-card key set.
int cpuKeysCommand(const Json& request, Json& reply)
{
    return keyDataCommand(request, reply, nullptr, cpuKeysOfType);
}

// A new command needs its code here and a handler of the same signature; work itself does not
// change.
const Command<int (*)(const Json&, Json&)> kCommands[] = {
    {405, mifareKeyCommand},
    {406, cpuKeysCommand},
};

}  // namespace

int key_data::work(GCODE code, const Json& request, Json& reply)
{
    const auto* command = findCommand(kCommands, code);
    return command != nullptr ? command->handler(request, reply) : unknownCommand("KeyData", code, reply);
}
