// Every field is checked for its type before any value is used; an `aid` that does not read is error
// 105; values the commands cannot carry are 6A 86 without an exchange.
#include "rf/cpucard/cos_fm2_commands.hpp"

#include <array>

#include "cpucard/cos_fm2.hpp"
#include "keyprovider/key_data_fill.hpp"
#include "keyprovider/task_runner.hpp"
#include "protocol/request_fields.hpp"
#include "rf/cpucard/cpu_fields.hpp"
#include "rf/cpucard/cpu_group.hpp"

namespace {

using cpu_fields::answer;
using Dovrel::CosFm2;

// More than the 16 bytes an AID can have, so one of, say, 20 bytes reaches createDf with its real
// length instead of being cut to a valid one.
constexpr std::uint32_t kMaxAidField = 64;

bool readUnsigned16(const Json& request, const char* key, std::uint16_t& out)
{
    std::uint64_t value = 0;
    if (!readUnsigned(request, key, value))
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

// Needs no fields, so the request is not looked at.
int eraseDf(CpuContext& context, const Json&, Json& reply)
{
    return answer(reply, CosFm2(context.card).eraseDf());
}

int createDf(CpuContext& context, const Json& request, Json& reply)
{
    std::uint16_t fid = 0;
    std::uint16_t size = 0;
    std::uint8_t create = 0;
    std::uint8_t erase = 0;
    std::uint8_t sfi = 0;
    // The aid is only checked for being a string here and is decoded after the other fields have
    // been read. A wrongly typed sfi is therefore a violation even when the aid holds bad hex.
    if (!hasField(request, "aid", Json::value_t::string) || !readUnsigned16(request, "fid", fid) ||
        !readUnsigned16(request, "size", size) || !readUnsigned8(request, "create", create) ||
        !readUnsigned8(request, "erase", erase) || !readUnsigned8(request, "sfi", sfi)) {
        return HandlerResult::Violation;
    }
    std::array<std::uint8_t, kMaxAidField> aid{};
    Dovrel::BindBuf bytes(aid.data(), kMaxAidField);
    int result = HandlerResult::Reply;
    if (!cpu_fields::readHex(request, "aid", bytes, kMaxAidField, reply, result))
        return result;
    return answer(reply, CosFm2(context.card).createDf(aid.data(), bytes.size(), fid, size, create, erase, sfi));
}

int createEf(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t type = 0;
    std::uint16_t fid = 0;
    std::uint16_t size = 0;
    std::uint8_t read = 0;
    std::uint8_t write = 0;
    if (!readUnsigned8(request, "type", type) || !readUnsigned16(request, "fid", fid) ||
        !readUnsigned16(request, "size", size) || !readUnsigned8(request, "read", read) ||
        !readUnsigned8(request, "write", write)) {
        return HandlerResult::Violation;
    }
    // Without attr in the request these default values go to createEf unchanged.
    Dovrel::EfProtection protection;
    if (request.contains("attr")) {
        const Json& attr = request["attr"];
        // The attr object is optional, but once it is present all five members are read, and one
        // that fails its read rejects the whole request.
        if (!readBool(attr, "macr", protection.macRead) || !readBool(attr, "macw", protection.macWrite) ||
            !readBool(attr, "enc", protection.enc) || !readUnsigned8(attr, "idr", protection.readKey) ||
            !readUnsigned8(attr, "idw", protection.writeKey)) {
            return HandlerResult::Violation;
        }
    }
    return answer(reply, CosFm2(context.card).createEf(type, fid, size, read, write, protection));
}

int createPurse(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t type = 0;
    std::uint8_t use = 0;
    // Read at full width, unlike the other fields, so that the range check below sees the number
    // as it was sent.
    std::uint64_t sfi = 0;
    if (!readUnsigned8(request, "type", type) || !readUnsigned8(request, "use", use) ||
        !readUnsigned(request, "sfi", sfi)) {
        return HandlerResult::Violation;
    }
    // Values 0 to 31 pass. The check must come before the cast to 8 bits, because 256 would become
    // 0 there and be accepted. The refusal is a reply, not a violation, since the field has the
    // right type.
    if (sfi >= 32)
        return answer(reply, Dovrel::cos_err::ParameterError);
    return answer(reply, CosFm2(context.card).createPurse(type, use, static_cast<std::uint8_t>(sfi)));
}

// Works with two keys: value is the key to be written, and safe is the optional one passed along
// to protect the command. Like the file commands, it takes shared pointers so that it can outlive
// the handler.
int writeKeyTask(const std::shared_ptr<Dovrel::ICpuCosReader>& card, const std::shared_ptr<Channel>& channel,
                 const Json& request, Json& reply)
{
    Dovrel::KeyFields fields;
    // The order matters: attr must be known to be an object before enc and mac are looked up in
    // it, since indexing a const Json by a missing name is undefined. The request's ren, pow and
    // err are stored as change, post and tries.
    if (!readUnsigned8(request, "oldType", fields.oldType) || !readUnsigned8(request, "id", fields.id) ||
        !readUnsigned8(request, "type", fields.type) || !readUnsigned8(request, "use", fields.use) ||
        !readUnsigned8(request, "ren", fields.change) || !readUnsigned8(request, "pow", fields.post) ||
        !readUnsigned8(request, "err", fields.tries) || !hasField(request, "attr", Json::value_t::object) ||
        !readBool(request["attr"], "enc", fields.enc) || !readBool(request["attr"], "mac", fields.mac) ||
        !hasField(request, "key", Json::value_t::object)) {
        return HandlerResult::Violation;
    }
    Dovrel::cos_7816::_KeyData value;
    // Filled without a channel, unlike the safe key below. It also comes first, so a bad key ends
    // the request before the safe key is fetched.
    auto fill = key_provider::keyDataFill(reply, request["key"], value, nullptr);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);
    Dovrel::cos_7816::_KeyData safe;
    fill = key_provider::safeDataFill(reply, request, safe, channel);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);
    // An Ok from safeDataFill does not tell whether a safe object was sent, so this is tested
    // separately; without one, writeKey gets null and not an unfilled key.
    const bool secured = request.contains("safe") && request["safe"].is_object();
    return answer(reply, CosFm2(card).writeKey(fields, value, secured ? &safe : nullptr));
}

int writeKey(CpuContext& context, const Json& request, Json& reply)
{
    // Owns copies of both pointers, since context may be gone by the time a background task runs.
    auto task = [card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return writeKeyTask(card, channel, req, rep);
    };
    // Only the safe part is asked about, which matches writeKeyTask passing the channel to that
    // fill alone.
    return key_provider::runTask(request, reply, task, context.channel, key_provider::safeAsksProvider(request));
}

// A handler can be reached only through its row here, as work passes no other table on.
const Command<CpuCommand> kCommands[] = {
    {900, eraseDf}, {901, createDf}, {902, createEf}, {903, createPurse}, {904, writeKey},
};

}  // namespace

int cos_fm2_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    return runCpuCommand(slots, code, request, reply, "CosFm2", kCommands, CpuChoice::ByCpuId);
}
