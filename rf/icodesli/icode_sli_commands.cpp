// The ICODE SLI commands of one reader slot, in the addressing mode code 500 set. Each runs while no poll
// of the slot's find-ID loop is on the wire.
#include "rf/icodesli/icode_sli_commands.hpp"

#include <string>

#include "codec/hex.hpp"
#include "protocol/command_table.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/card_group.hpp"

namespace {

// `retval` is the status byte of the tag operation. The command counts as done whatever that byte
// says, so a refusal by the tag shows only there.
int withResult(Json& reply, std::uint8_t result)
{
    reply["retval"] = result;
    return done(reply);
}

// Used when a field is present as a string but its hex does not read. That is an ordinary reply
// with an error code, whereas a missing or mistyped field ends in Violation.
int dataFormat(Json& reply)
{
    setError(reply, ErrorCode::DataFormat);
    return HandlerResult::Reply;
}

// A hex field of exactly the bytes of `out`: false (with result set) when the command ends here.
template <std::size_t N>
bool readExact(const Json& request, const char* key, std::array<std::uint8_t, N>& out, Json& reply, int& result)
{
    // Has to come before request[key]: the request is const, and operator[] on a const Json
    // requires the key to exist.
    if (!hasField(request, key, Json::value_t::string)) {
        result = HandlerResult::Violation;
        return false;
    }
    // The required length comes from the type of `out`, so a caller sets it by the array it
    // passes; shorter and longer texts are both refused.
    if (!readHexExact(request[key], out)) {
        result = dataFormat(reply);
        return false;
    }
    return true;
}

template <std::uint8_t (RfIcodeSli::*operation)()>
int plain(RfIcodeSli& tag, const Json&, Json& reply)
{
    // The operation is a template argument, not a parameter, so each instance is a plain function
    // that fits the command table.
    return withResult(reply, (tag.*operation)());
}

int easAlarm(RfIcodeSli& tag, const Json&, Json& reply)
{
    Dovrel::StdBuf answer;
    const std::uint8_t result = tag.easAlarm(answer);
    std::string text;
    Dovrel::bufToHex(answer.data(), answer.size(), text);
    // The answer is sent even when the operation failed, with whatever bytes the buffer then
    // holds.
    reply["data"] = text;
    return withResult(reply, result);
}

int protectEasAfi(RfIcodeSli& tag, const Json& request, Json& reply)
{
    std::uint8_t type = 0;
    if (!readUnsigned8(request, "type", type))
        return HandlerResult::Violation;
    return withResult(reply, tag.protectEasAfi(type));
}

// The commands with a password and a password identifier.
template <std::uint8_t (RfIcodeSli::*operation)(const Dovrel::SliPassword&, std::uint8_t)>
int withPasswordAndId(RfIcodeSli& tag, const Json& request, Json& reply)
{
    Dovrel::SliPassword password{};
    std::uint8_t id = 0;
    // Both fields are checked before the password is decoded, so a bad `id` gives Violation even
    // if the hex of `pwd` is wrong too.
    if (!hasField(request, "pwd", Json::value_t::string) || !readUnsigned8(request, "id", id))
        return HandlerResult::Violation;
    int result = HandlerResult::Reply;
    if (!readExact(request, "pwd", password, reply, result))
        return result;
    return withResult(reply, (tag.*operation)(password, id));
}

int lockPassword(RfIcodeSli& tag, const Json& request, Json& reply)
{
    // Only the identifier is taken from the request; unlike codes 605 and 606, no password comes
    // with it.
    std::uint8_t id = 0;
    if (!readUnsigned8(request, "id", id))
        return HandlerResult::Violation;
    return withResult(reply, tag.lockPassword(id));
}

int commandB9(RfIcodeSli& tag, const Json& request, Json& reply)
{
    Dovrel::SliPassword password{};
    int result = HandlerResult::Reply;
    // No separate field check is needed, because readExact itself turns a missing or non-string
    // `pwd` into Violation.
    if (!readExact(request, "pwd", password, reply, result))
        return result;
    return withResult(reply, tag.commandB9(password));
}

int commandBC(RfIcodeSli& tag, const Json& request, Json& reply)
{
    Dovrel::Iso15693Uid uid{};
    int result = HandlerResult::Reply;
    // The UID comes from this request and must read in full, whatever addressing mode code 500 has
    // set.
    if (!readExact(request, "uid", uid, reply, result))
        return result;
    return withResult(reply, tag.commandBC(uid));
}

int commandD5(RfIcodeSli& tag, const Json& request, Json& reply)
{
    std::uint8_t address = 0;
    if (!readUnsigned8(request, "blockAddr", address) || !hasField(request, "data", Json::value_t::string))
        return HandlerResult::Violation;
    Dovrel::StdBuf data;
    // The data may have any length, so its size is passed on with it. get_ref throws if the value
    // is not a string, which the check above rules out.
    if (!Dovrel::hexToBuf(request["data"].get_ref<const std::string&>(), data))
        return dataFormat(reply);
    return withResult(reply, tag.commandD5(address, data.data(), data.size()));
}

int readAuthStart(RfIcodeSli& tag, const Json&, Json& reply)
{
    // Starts at 0 because it is put into the reply even when the read fails; a 0 in
    // `authStartAddr` means something only together with a good `retval`.
    std::uint8_t address = 0;
    const std::uint8_t result = tag.readAuthStart(address);
    reply["authStartAddr"] = address;
    return withResult(reply, result);
}

int writeAuthStart(RfIcodeSli& tag, const Json& request, Json& reply)
{
    std::uint8_t address = 0;
    if (!readUnsigned8(request, "authStartAddr", address))
        return HandlerResult::Violation;
    return withResult(reply, tag.writeAuthStart(address));
}

using IcodeSliCommand = int (*)(RfIcodeSli& tag, const Json& request, Json& reply);

// Operations that differ only in the member function they call share a template; the others have a
// handler of their own. A new handler must keep the IcodeSliCommand signature.
const Command<IcodeSliCommand> kCommands[] = {
    {600, plain<&RfIcodeSli::setEas>},
    {601, plain<&RfIcodeSli::resetEas>},
    {602, plain<&RfIcodeSli::lockEas>},
    {603, easAlarm},
    {604, protectEasAfi},
    {605, withPasswordAndId<&RfIcodeSli::setPassword>},
    {606, withPasswordAndId<&RfIcodeSli::writePassword>},
    {607, lockPassword},
    {608, commandB9},
    {609, commandBC},
    {610, commandD5},
    {611, readAuthStart},
    {612, writeAuthStart},
};

}  // namespace

// runCardCommand finds the manager and the table entry, then runs the handler inside withReader,
// so a handler must not return before its exchange with the tag is complete. The text "IcodeSli"
// names the group in the answer to an unknown code.
int icode_sli_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    return runCardCommand(slots, code, request, reply, "IcodeSli", kCommands, &RfReaderOne::getIcodeSli);
}
