// Every field is checked for its type before any value is used; hex fields that do not read are
// error 105; values the card commands cannot carry are 6A 86 without an exchange.
#include "rf/cpucard/cos_7816_commands.hpp"

#include <array>

#include "cpucard/cos_7816.hpp"
#include "keyprovider/key_data_fill.hpp"
#include "keyprovider/task_runner.hpp"
#include "protocol/request_fields.hpp"
#include "rf/cpucard/cpu_fields.hpp"
#include "rf/cpucard/cpu_group.hpp"

namespace {

using cpu_fields::answer;
using cpu_fields::hexText;
using Dovrel::Cos7816;
using Dovrel::cos_7816::_KeyData;

// Hex data fields are read up to this size; beyond what a command carries the card layer refuses them.
constexpr std::uint32_t kMaxDataField = 512;
constexpr std::uint32_t kMaxName = 16;

// Saturates instead of wrapping: 0x100000000 becomes 0xFFFFFFFF, where a plain cast would give 0
// and turn an impossible offset or size into a plausible one.
std::uint32_t clamped(std::uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// Takes the data from the reader's last response, so it must follow the command directly, before
// another exchange on the same card. The data field is set even when sw reports an error.
int answerWithData(Cos7816& cos, Json& reply, Dovrel::cos_err::SW sw)
{
    reply["data"] = hexText(cos.reader().responseBytes(), cos.reader().responseLength());
    return answer(reply, sw);
}

int getChallenge(CpuContext& context, const Json& request, Json& reply)
{
    bool is32 = false;
    if (!readBool(request, "is32", is32))
        return HandlerResult::Violation;
    Cos7816 cos(context.card);
    // Zeroed because the reply gets a data field even when the command fails and may have written
    // nothing here.
    std::uint8_t challenge[8] = {};
    const auto sw = cos.getChallenge(challenge, is32);
    reply["data"] = hexText(challenge, is32 ? 4 : 8);
    return answer(reply, sw);
}

// Only parts flagged as present get a member, so a client can tell an absent SFI from an SFI of 0.
// If nothing was found in the card's answer, the result is an empty object.
Json fciJson(const Dovrel::cos_7816::Fci& fci)
{
    Json out = Json::object();
    if (fci.hasDfName)
        out["df"] = hexText(fci.dfName.data(), fci.dfNameLength);
    if (fci.hasProprietary)
        out["private"] = hexText(fci.proprietary.data(), fci.proprietaryLength);
    if (fci.hasSfi)
        out["sfi"] = fci.sfi;
    if (fci.hasVersion)
        out["ver"] = fci.version;
    if (fci.hasIssuerData)
        out["tmp"] = hexText(fci.issuerData.data(), fci.issuerDataLength);
    return out;
}

// Selects by name when aid or name is present, otherwise by fid. The fid is read first in either
// case, and a failed read ends the request. If both aid and name are sent, aid wins and name is
// not looked at, not even for its type.
int select(CpuContext& context, const Json& request, Json& reply)
{
    std::uint64_t fid = 0;
    if (!readUnsigned(request, "fid", fid))
        return HandlerResult::Violation;
    // A name longer than SELECT carries is read whole, so that the card layer refuses it as too long.
    std::array<std::uint8_t, kMaxDataField> name{};
    // Writes into the name array and keeps the used length; the call below passes the array and
    // this length together.
    Dovrel::BindBuf nameBytes(name.data(), kMaxDataField);
    bool byName = false;
    if (request.contains("aid")) {
        int result = HandlerResult::Reply;
        if (!cpu_fields::readHex(request, "aid", nameBytes, kMaxDataField, reply, result))
            return result;
        byName = true;
    } else if (request.contains("name")) {
        std::string_view text;
        if (!readString(request, "name", text))
            return HandlerResult::Violation;
        // A 20-byte text arrives as 17 bytes, one over the limit and enough to be refused. Cutting
        // at 16 would instead select by a shortened name that may belong to another application.
        nameBytes.assign(text.data(), static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxName + 1)));
        byName = true;
    }
    Cos7816 cos(context.card);
    Dovrel::cos_7816::Fci fci;
    // An empty name is answered without an exchange, because passing length 0 would not name
    // anything to select. The fci object is still added to the reply, then with no members.
    const auto sw = byName ? (nameBytes.empty() ? Dovrel::cos_err::ParameterError
                                                : cos.select(0, name.data(), nameBytes.size(), fci))
                           : cos.select(static_cast<std::uint16_t>(fid), nullptr, 0, fci);
    reply["fci"] = fciJson(fci);
    return answer(reply, sw);
}

// Gets the card and channel as shared pointers instead of the context, so it can finish after the
// handler has returned.
int externalAuthenticateTask(const std::shared_ptr<Dovrel::ICpuCosReader>& card,
                             const std::shared_ptr<Channel>& channel, const Json& request, Json& reply)
{
    std::uint8_t id = 0;
    if (!readUnsigned8(request, "id", id) || !hasField(request, "key", Json::value_t::object))
        return HandlerResult::Violation;
    _KeyData key;
    // Nothing is sent to the card unless the key was filled completely.
    const auto fill = key_provider::keyDataFill(reply, request["key"], key, channel);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);
    Cos7816 cos(card);
    return answer(reply, cos.externalAuthenticate(id, key));
}

int externalAuthenticate(CpuContext& context, const Json& request, Json& reply)
{
    // Copies both pointers into the task; a reference to context could dangle if the task runs in
    // the background. The request and reply come in as parameters for the same reason.
    auto task = [card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return externalAuthenticateTask(card, channel, req, rep);
    };
    return key_provider::runTask(request, reply, task, context.channel, key_provider::asksProvider(request, "key"));
}

int verify(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t id = 0;
    std::string_view text;
    if (!readUnsigned8(request, "id", id) || !readString(request, "pin", text))
        return HandlerResult::Violation;
    std::array<std::uint8_t, 6> pin{};
    std::uint32_t length = 0;
    // A string of the right type that is no usable PIN is a parameter error in the reply, not a
    // violation of the request format.
    if (!cpu_fields::readPin(text, pin, length))
        return answer(reply, Dovrel::cos_err::ParameterError);
    Cos7816 cos(context.card);
    return answer(reply, cos.verify(id, pin.data(), length));
}

int internalAuthenticate(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t id = 0;
    std::uint8_t type = 0;
    if (!readUnsigned8(request, "id", id) || !readUnsigned8(request, "type", type))
        return HandlerResult::Violation;
    std::array<std::uint8_t, kMaxDataField> data{};
    Dovrel::BindBuf bytes(data.data(), kMaxDataField);
    int result = HandlerResult::Reply;
    if (!cpu_fields::readHex(request, "data", bytes, kMaxDataField, reply, result))
        return result;
    Cos7816 cos(context.card);
    // The type goes before the id here, the reverse of the order in which they are read. Both are
    // 8-bit, so the compiler would not notice a swap.
    const auto sw = cos.internalAuthenticate(type, id, data.data(), bytes.size());
    return answerWithData(cos, reply, sw);
}

// The file commands: their fields, then `safe`, then the command, in the handler or in the background.
struct FileFields {
    // Fields that a command does not need keep these zeros, and its run function does not use
    // them.
    std::uint8_t sfid = 0;
    std::uint8_t id = 0;
    std::uint8_t mode = 0;
    // Position and size are kept at 64 bits and clamped only at the call, so an oversized value
    // stays recognisably too large.
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
    std::array<std::uint8_t, kMaxDataField> data{};
    std::uint32_t dataLength = 0;
};

using FileRun = Dovrel::cos_err::SW (*)(Cos7816& cos, const FileFields& fields, const _KeyData* safe);
// Separate bits, so that a command can combine them: kPos | kData is 4 + 16 = 20. The sfid has no
// bit because every file command reads it.
enum Needs : unsigned { kId = 1, kMode = 2, kPos = 4, kSize = 8, kData = 16 };

// One row tells fileTask which fields to read, whether the response bytes go into the reply and
// which card call to make. The run lambdas must not capture anything, or they would not convert to
// a plain function pointer.
struct FileCommand {
    GCODE code;
    unsigned needs;
    bool returnsData;
    FileRun run;
};

const FileCommand kFileCommands[] = {
    {805, kPos | kData, false,
     [](Cos7816& cos, const FileFields& f, const _KeyData* safe) {
         return cos.updateBinary(f.sfid, clamped(f.pos), f.data.data(), f.dataLength, safe);
     }},
    {806, kId | kMode | kData, false,
     [](Cos7816& cos, const FileFields& f, const _KeyData* safe) {
         return cos.updateRecord(f.sfid, f.id, f.mode, f.data.data(), f.dataLength, safe);
     }},
    {807, kData, false,
     [](Cos7816& cos, const FileFields& f, const _KeyData* safe) {
         return cos.appendRecord(f.sfid, f.data.data(), f.dataLength, safe);
     }},
    {808, kPos | kSize, true,
     [](Cos7816& cos, const FileFields& f, const _KeyData* safe) {
         return cos.readBinary(f.sfid, clamped(f.pos), clamped(f.size), safe);
     }},
    {809, kId | kMode | kSize, true,
     [](Cos7816& cos, const FileFields& f, const _KeyData* safe) {
         return cos.readRecord(f.sfid, f.id, f.mode, clamped(f.size), safe);
     }},
};

int fileTask(const FileCommand& command, const std::shared_ptr<Dovrel::ICpuCosReader>& card,
             const std::shared_ptr<Channel>& channel, const Json& request, Json& reply)
{
    // Holds the 512-byte data array, which is thereby kept off the stack of the thread running the
    // task.
    auto fields = std::make_unique<FileFields>();
    FileFields& f = *fields;
    const unsigned n = command.needs;
    // Each flag guards its read by short-circuit. For 808 the needs are 4 + 8 = 12, so pos and
    // size must read, while id and mode are ignored even if the request has them.
    if (!readUnsigned8(request, "sfid", f.sfid) || ((n & kId) && !readUnsigned8(request, "id", f.id)) ||
        ((n & kMode) && !readUnsigned8(request, "mode", f.mode)) ||
        ((n & kPos) && !readUnsigned(request, "pos", f.pos)) ||
        ((n & kSize) && !readUnsigned(request, "size", f.size))) {
        return HandlerResult::Violation;
    }
    // Decoded after the plain fields, so a wrongly typed pos or id is a violation even when the
    // hex text is bad as well.
    if (n & kData) {
        Dovrel::BindBuf bytes(f.data.data(), kMaxDataField);
        int result = HandlerResult::Reply;
        if (!cpu_fields::readHex(request, "data", bytes, kMaxDataField, reply, result))
            return result;
        f.dataLength = bytes.size();
    }
    _KeyData key;
    const auto fill = key_provider::safeDataFill(reply, request, key, channel);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);
    // The fill above runs with or without a safe object, so its Ok does not prove that key holds
    // anything. Only an object in the request makes the key count; otherwise the command gets a
    // null pointer.
    const bool secured = request.contains("safe") && request["safe"].is_object();
    Cos7816 cos(card);
    const auto sw = command.run(cos, f, secured ? &key : nullptr);
    if (command.returnsData)
        return answerWithData(cos, reply, sw);
    return answer(reply, sw);
}

template <GCODE Code>
int fileCommand(CpuContext& context, const Json& request, Json& reply)
{
    // The result is used without a check, so each Code instantiated needs a row in kFileCommands.
    // The codes 805 to 809 listed in kCommands have one.
    const FileCommand& command = *findCommand(kFileCommands, Code);
    // The command may be captured by reference because its table has static lifetime; card and
    // channel are copied to keep them alive.
    auto task = [&command, card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return fileTask(command, card, channel, req, rep);
    };
    return key_provider::runTask(request, reply, task, context.channel, key_provider::safeAsksProvider(request));
}

// A new file command needs an entry here as well as its row in kFileCommands.
const Command<CpuCommand> kCommands[] = {
    {800, getChallenge},         {801, select},           {802, externalAuthenticate}, {803, verify},
    {804, internalAuthenticate}, {805, fileCommand<805>}, {806, fileCommand<806>},     {807, fileCommand<807>},
    {808, fileCommand<808>},     {809, fileCommand<809>},
};

}  // namespace

int cos_7816_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    return runCpuCommand(slots, code, request, reply, "Cos7816", kCommands, CpuChoice::ByCpuId);
}
