// The device commands of one reader slot. Commands that stop the find-ID loop do so before they touch
// the reader; the others share the reader with a running loop one exchange sequence at a time.
#include "rf/device/device_commands.hpp"

#include "protocol/command_table.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/reader_slots.hpp"
#include "rf/manager/rf_reader_one.hpp"
#include "rf/manager/tag_json.hpp"

namespace {

// Works on the slot collection because code 100 is dispatched before any manager is looked up. A
// devType that does not read returns before slots.create, so the manager already in the slot keeps
// running.
int create(ReaderSlots& slots, std::size_t slot, const Json& request, Json& reply)
{
    std::uint8_t devType = 0;
    if (!readUnsigned8(request, "devType", devType))
        return HandlerResult::Violation;
    // The manager already there goes: its loop stops and its device type is freed.
    slots.create(slot, devType);
    return done(reply);
}

int deviceType(RfReaderOne& manager, const Json&, Json& reply)
{
    // Only reads a field of the reader, without stopping the loop; withReader hands the lambda's
    // return value back, and it becomes `retval`.
    return doneWith(reply, manager.withReader([](RfReader& reader) { return reader.devType; }));
}

int createDriver(RfReaderOne& manager, const Json& request, Json& reply)
{
    std::uint8_t devType = 0;
    if (!readUnsigned8(request, "devType", devType))
        return HandlerResult::Violation;
    // Stopped only once the request has been read, so a malformed one leaves the loop running. It
    // has to end before the driver is created, or its next poll could run between the two steps.
    manager.stopLoop();
    return doneWith(reply, manager.withReader([devType](RfReader& reader) { return reader.createDriver(devType); }));
}

int setPort(RfReaderOne& manager, const Json& request, Json& reply)
{
    std::uint8_t devType = 0;
    std::string addr;
    if (!readUnsigned8(request, "devType", devType) || !readString(request, "addr", addr)) {
        return HandlerResult::Violation;
    }
    // Capturing by reference is enough here: the result is needed in this same statement, so the
    // lambda has finished before devType and addr go away.
    return doneWith(reply, manager.withReader([&](RfReader& reader) { return reader.setPort(devType, addr); }));
}

int keepPortOpen(RfReaderOne& manager, const Json& request, Json& reply)
{
    bool only = false;
    if (!readBool(request, "only", only))
        return HandlerResult::Violation;
    // The reader keeps this setting as a number, so the bool `only` is stored as 1 or 0. It is set
    // inside withReader like an exchange, although nothing is sent to the reader here.
    manager.withReader([only](RfReader& reader) { reader.keepPortOpen = only ? 1 : 0; });
    return done(reply);
}

int open(RfReaderOne& manager, const Json& request, Json& reply)
{
    bool force = false;
    // The request field is called `open`, but its value is the force argument of manager.open; it
    // does not choose between opening and closing.
    if (!readBool(request, "open", force))
        return HandlerResult::Violation;
    manager.stopLoop();
    return doneWith(reply, manager.open(force));
}

int close(RfReaderOne& manager, const Json&, Json& reply)
{
    // The loop must end first, otherwise it would go on polling a reader that has just been
    // closed.
    manager.stopLoop();
    manager.close();
    return done(reply);
}

int setLeds(RfReaderOne& manager, const Json& request, Json& reply)
{
    // Both values are signed bytes, so a negative number can reach setLeds as it is.
    std::int8_t yellow = 0;
    std::int8_t green = 0;
    if (!readInt8(request, "Y", yellow) || !readInt8(request, "G", green))
        return HandlerResult::Violation;
    return doneWith(reply, manager.withReader([=](RfReader& reader) { return reader.setLeds(yellow, green); }));
}

int readVersion(RfReaderOne& manager, const Json&, Json& reply)
{
    std::string version;
    const bool ok = manager.withReader([&](RfReader& reader) { return reader.readVersion(version); });
    // `ver` is written whether or not the read succeeded. After a failure it holds whatever
    // readVersion left in the string, which starts out empty, so a client has to look at `retval`
    // first.
    reply["ver"] = version;
    return doneWith(reply, ok);
}

int rfMode(RfReaderOne& manager, const Json&, Json& reply)
{
    return doneWith(reply, manager.withReader([](RfReader& reader) { return reader.rfMode; }));
}

int setRfType(RfReaderOne& manager, const Json& request, Json& reply)
{
    std::uint8_t rfType = 0;
    bool force = false;
    if (!readUnsigned8(request, "rfType", rfType) || !readBool(request, "forceSwitch", force)) {
        return HandlerResult::Violation;
    }
    return doneWith(reply, manager.withReader([=](RfReader& reader) { return reader.setRfType(rfType, force); }));
}

int beep(RfReaderOne& manager, const Json& request, Json& reply)
{
    // The duration is held in one byte, so a single command can ask for 255 at most.
    std::uint8_t ms = 0;
    if (!readUnsigned8(request, "ms", ms))
        return HandlerResult::Violation;
    return doneWith(reply, manager.withReader([ms](RfReader& reader) { return reader.beep(ms); }));
}

int resetRf(RfReaderOne& manager, const Json&, Json& reply)
{
    // Ends the loop so that none of its polls meets the reader in the middle of the reset.
    manager.stopLoop();
    return doneWith(reply, manager.withReader([](RfReader& reader) { return reader.resetRf(); }));
}

int typeASource(RfReaderOne& manager, const Json& request, Json& reply)
{
    bool enable = false;
    std::int32_t limit = 0;
    if (!readBool(request, "enable", enable) || !readInt32(request, "limit", limit))
        return HandlerResult::Violation;
    // Goes to the manager directly, without stopLoop or withReader, so a running find-ID loop is
    // not ended by this change.
    manager.setTypeASource(enable, limit);
    return done(reply);
}

int typeBSource(RfReaderOne& manager, const Json& request, Json& reply)
{
    bool enable = false;
    std::int32_t limit = 0;
    std::uint8_t afi = 0;
    std::uint8_t slotsNum = 0;
    if (!readBool(request, "enable", enable) || !readInt32(request, "limit", limit) ||
        !readUnsigned8(request, "afi", afi) || !readUnsigned8(request, "slotsNum", slotsNum)) {
        return HandlerResult::Violation;
    }
    // The four values are handed over in one call after all of them have been read, so a request
    // with one bad field changes nothing.
    manager.setTypeBSource(enable, limit, afi, slotsNum);
    return done(reply);
}

int vicinitySource(RfReaderOne& manager, const Json& request, Json& reply)
{
    bool enable = false;
    std::int32_t limit = 0;
    // This afi has 32 bits, while the type B command keeps its own in a byte, so the two are read
    // by different helpers.
    std::int32_t afi = 0;
    bool nb16Slots = false;
    if (!readBool(request, "enable", enable) || !readInt32(request, "limit", limit) ||
        !readUnsignedInt32(request, "afi", afi) || !readBool(request, "nb16Slots", nb16Slots)) {
        return HandlerResult::Violation;
    }
    manager.setVicinitySource(enable, limit, afi, nb16Slots);
    return done(reply);
}

int findOnce(RfReaderOne& manager, const Json&, Json& reply)
{
    // The loop calls collectTags too, so it is ended first and this one-off search does not
    // compete with it for the same cards.
    manager.stopLoop();
    std::vector<TagRecord> tags;
    // The count it returns is not used: finding no card is not an error here, and the reply simply
    // carries no tags.
    manager.collectTags(tags);
    tagsToJson(reply, tags);
    return done(reply);
}

int startFindId(RfReaderOne& manager, const Json& request, Json& reply)
{
    // Allocated on its own because the loop takes ownership of the task and goes on using it after
    // this request has been handled.
    auto task = std::make_unique<RfReaderOne::FindIdTask>();
    bool evt = false;
    if (!readUnsignedInt32(request, "ms", task->ms) || !readBool(request, "evt", evt))
        return HandlerResult::Violation;
    // ackText selects the mode in findIdLoop: empty means events, anything else means one late
    // reply. A request without `ack` therefore stores the text "null" and not an empty string,
    // which would turn it into event mode. An `ack` of 7 is stored as "7" and parsed back by the
    // loop. The replace handler keeps dump from throwing on invalid UTF-8.
    if (!evt) {
        const auto ack = request.find("ack");
        task->ackText = ack == request.end() ? "null" : ack->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // With `pause` the loop waits after each event until it is resumed; reply mode ends at its
    // first find and never gets that far. With `fixIdle` a tag is reported once and again only
    // after a poll has found no card at all.
    task->pause = optionalBool(request, "pause");
    task->fixIdle = optionalBool(request, "fixIdle");
    // When this fails no loop will answer later, so the error has to be sent now, in reply mode as
    // well.
    if (!manager.startLoop(std::move(task))) {
        setError(reply, ErrorCode::ReaderNotConnected);
        return HandlerResult::Reply;
    }
    // Reply mode: the loop sends the one reply to this request later.
    return evt ? done(reply) : HandlerResult::NoReply;
}

int stopFindId(RfReaderOne& manager, const Json&, Json& reply)
{
    // If a reply-mode loop was running, its pending reply to code 117 goes out before the reply to
    // this command.
    manager.stopLoop();
    return done(reply);
}

int resumeFindId(RfReaderOne& manager, const Json&, Json& reply)
{
    manager.resumeLoop();
    return done(reply);
}

using DeviceCommand = int (*)(RfReaderOne& manager, const Json& request, Json& reply);

// Every handler here needs an existing manager and shares one signature, which is why create, code
// 100, is not in the table.
const Command<DeviceCommand> kCommands[] = {
    {101, deviceType}, {102, createDriver}, {103, setPort},     {104, keepPortOpen}, {105, open},
    {106, close},      {107, setLeds},      {108, readVersion}, {109, rfMode},       {110, setRfType},
    {111, beep},       {112, resetRf},      {113, typeASource}, {114, typeBSource},  {115, vicinitySource},
    {116, findOnce},   {117, startFindId},  {119, stopFindId},  {120, resumeFindId},
};

constexpr GCODE kCreate = 100;

}  // namespace

// Create is handled first since it needs only a slot number. For the other codes the manager is
// looked up before the code, so an unknown code on a slot whose lookup fails gets the lookup's
// answer and not the unknown-command one.
int device_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    // slots.index and slots.manager replace this value when they refuse the request, and it is
    // then returned unchanged.
    int result = HandlerResult::Reply;
    if (code == kCreate) {
        const auto slot = slots.index(request, reply, result);
        return slot ? create(slots, *slot, request, reply) : result;
    }
    RfReaderOne* manager = slots.manager(request, reply, result);
    if (manager == nullptr)
        return result;
    // 118 and 121..198 are not commands of this group.
    const auto* command = findCommand(kCommands, code);
    if (command == nullptr)
        return unknownCommand("RfReader", code, reply);
    // The reader stays alive for the whole command, whatever the command does to the manager.
    const auto reader = manager->getReader();
    return command->handler(*manager, request, reply);
}
