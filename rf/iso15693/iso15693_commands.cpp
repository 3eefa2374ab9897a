// The ISO 15693 commands of one reader slot. Each runs while no poll of the slot's find-ID loop is on
// the wire, so its frames never fall between an inventory's.
#include "rf/iso15693/iso15693_commands.hpp"

#include <array>
#include <string>

#include "card/block_range.hpp"
#include "codec/hex.hpp"
#include "protocol/command_table.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/card_group.hpp"

namespace {

// The mode whose UID is used: a UID that does not read is an error only there.
constexpr std::uint8_t kAddressedMode = 1;
// What a single-block read may bring: a block of up to 32 bytes, or less with its security status.
constexpr std::uint32_t kSingleBlockRoom = 32;

// The reply is completed the same way for every status, so a client learns of a failed tag
// operation from `retval` and not from the error code.
int withResult(Json& reply, std::uint8_t result)
{
    reply["retval"] = result;
    return done(reply);
}

// For text that is present but is not the hex the command needs; Violation is kept for missing or
// mistyped fields.
int dataFormat(Json& reply)
{
    setError(reply, ErrorCode::DataFormat);
    return HandlerResult::Reply;
}

std::string hexOf(const std::uint8_t* bytes, std::uint32_t length)
{
    std::string text;
    Dovrel::bufToHex(bytes, length, text);
    return text;
}

// Every handler that decodes hex calls this first, because both operator[] on a const Json and
// get_ref rely on the field being there as a string.
bool hasString(const Json& request, const char* key)
{
    return hasField(request, key, Json::value_t::string);
}

// A hex field of any length into out; false when it does not read.
bool readHexData(const Json& request, const char* key, Dovrel::StdBuf& out)
{
    return Dovrel::hexToBuf(request[key].get_ref<const std::string&>(), out);
}

int setMode(RfIso15693& tag, const Json& request, Json& reply)
{
    std::uint8_t mode = 0;
    bool dataRate = false;
    bool subCarrier = false;
    // `uid` must be present as a string in every mode, even where its content does not matter.
    if (!readUnsigned8(request, "mode", mode) || !hasString(request, "uid") ||
        !readBool(request, "dataRate", dataRate) || !readBool(request, "subCarrier", subCarrier)) {
        return HandlerResult::Violation;
    }
    Dovrel::Iso15693Uid uid{};
    // In mode 1 a UID that does not read ends the command before the tag's mode is touched. In
    // another mode, say 0 with the uid "12", the array is cleared of anything the failed read left
    // and setMode is called with zeros.
    if (!readHexExact(request["uid"], uid)) {
        if (mode == kAddressedMode)
            return dataFormat(reply);
        uid.fill(0);
    }
    reply["retval"] = tag.setMode(mode, uid, dataRate, subCarrier);
    return done(reply);
}

// The commands that take the UID of one tag.
template <std::uint8_t (RfIso15693::*operation)(const Dovrel::Iso15693Uid&)>
int withUid(RfIso15693& tag, const Json& request, Json& reply)
{
    if (!hasString(request, "uid"))
        return HandlerResult::Violation;
    Dovrel::Iso15693Uid uid{};
    // These commands act on the UID given here, so it must be complete in every addressing mode.
    if (!readHexExact(request["uid"], uid))
        return dataFormat(reply);
    return withResult(reply, (tag.*operation)(uid));
}

// The commands without parameters.
template <std::uint8_t (RfIso15693::*operation)()>
int plain(RfIso15693& tag, const Json&, Json& reply)
{
    return withResult(reply, (tag.*operation)());
}

// The commands with one byte.
template <std::uint8_t (RfIso15693::*operation)(std::uint8_t), const char* key>
int withByte(RfIso15693& tag, const Json& request, Json& reply)
{
    std::uint8_t value = 0;
    // The key is part of the instance, so one template serves `blockAddr`, `afi` and `dsfid`, and
    // the field name and operation are paired in the table.
    if (!readUnsigned8(request, key, value))
        return HandlerResult::Violation;
    return withResult(reply, (tag.*operation)(value));
}

// Named arrays are needed because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char kBlockAddr[] = "blockAddr";
constexpr char kAfi[] = "afi";
constexpr char kDsfid[] = "dsfid";

int readSingleBlock(RfIso15693& tag, const Json& request, Json& reply)
{
    bool getState = false;
    std::uint8_t block = 0;
    if (!readBool(request, "getState", getState) || !readUnsigned8(request, "blockAddr", block))
        return HandlerResult::Violation;
    std::array<std::uint8_t, kSingleBlockRoom> area{};
    // The buffer writes straight into `area` and owns no memory, so the array has to live as long
    // as `data` is used.
    Dovrel::BindBuf data(area.data(), kSingleBlockRoom);
    const std::uint8_t result = tag.readSingleBlock(getState, block, data);
    // Sent on failure too, with the bytes received so far, if there are any.
    reply["data"] = hexOf(data.data(), data.size());
    return withResult(reply, result);
}

int writeSingleBlock(RfIso15693& tag, const Json& request, Json& reply)
{
    std::uint8_t block = 0;
    if (!readUnsigned8(request, "blockAddr", block) || !hasString(request, "data"))
        return HandlerResult::Violation;
    Dovrel::StdBuf data;
    if (!readHexData(request, "data", data))
        return dataFormat(reply);
    // The length is taken from the decoded hex and passed on with the block number; this handler
    // does not know the tag's block size.
    return withResult(reply, tag.writeSingleBlock(block, data.data(), data.size()));
}

// The first block and the 16-bit block count of a range.
bool readRange(const Json& request, std::uint8_t& first, std::uint16_t& count)
{
    std::uint64_t blocks = 0;
    // When either field does not read, `count` is left as the caller set it, and the callers
    // answer with Violation.
    if (!readUnsigned8(request, "firstBlockAddr", first) || !readUnsigned(request, "blockNum", blocks))
        return false;
    // Only the low 16 bits are kept: 28 stays 28, while 65537 becomes 1.
    count = static_cast<std::uint16_t>(blocks);
    return true;
}

int readBlocks(RfIso15693& tag, const Json& request, Json& reply)
{
    // This mode is an argument of readBlockRange and is separate from the one-byte addressing mode
    // that code 500 gives to the tag.
    std::int32_t mode = 0;
    bool getState = false;
    std::uint8_t first = 0;
    std::uint16_t count = 0;
    if (!readInt32(request, "mode", mode) || !readBool(request, "getState", getState) ||
        !readRange(request, first, count)) {
        return HandlerResult::Violation;
    }
    // A growing buffer is used instead of the fixed area of the single read, since the size
    // depends on the requested count.
    Dovrel::StdBuf data;
    const std::uint8_t result = readBlockRange(tag, mode, getState, first, count, data);
    reply["data"] = hexOf(data.data(), data.size());
    return withResult(reply, result);
}

int writeBlocks(RfIso15693& tag, const Json& request, Json& reply)
{
    std::int32_t mode = 0;
    std::uint8_t first = 0;
    std::uint16_t count = 0;
    if (!readInt32(request, "mode", mode) || !readRange(request, first, count) || !hasString(request, "data"))
        return HandlerResult::Violation;
    Dovrel::StdBuf data;
    // Decoded before anything is sent, so hex that does not read leaves the tag unwritten.
    if (!readHexData(request, "data", data))
        return dataFormat(reply);
    return withResult(reply, writeBlockRange(tag, mode, first, count, data.data(), data.size()));
}

int systemInfo(RfIso15693& tag, const Json&, Json& reply)
{
    // Zeroed so that a failed read sends zeros and not undefined bytes.
    Dovrel::Iso15693SystemInfo info{};
    const std::uint8_t result = tag.getSystemInfo(info);
    // Counts are sent less one; on failure the zeroed bytes go out as they are.
    const int sizeOffset = result == Dovrel::iso15693::kOk ? 1 : 0;
    // Byte 0 holds the flags, 1 to 8 the UID, 9 the DSFID, 10 the AFI, 11 and 12 the two counts
    // and 13 the IC reference. With 27 and 3 in the counts, a good read reports 28 blocks of 4
    // bytes. The sum is an int, so 255 becomes 256 and does not wrap to 0.
    reply["flags"] = info[0];
    reply["uid"] = hexOf(info.data() + 1, 8);
    reply["dsfid"] = info[9];
    reply["afi"] = info[10];
    reply["blockNum"] = info[11] + sizeOffset;
    reply["byteSize"] = info[12] + sizeOffset;
    reply["icRef"] = info[13];
    return withResult(reply, result);
}

int securityStatus(RfIso15693& tag, const Json& request, Json& reply)
{
    std::uint8_t first = 0;
    std::uint16_t count = 0;
    if (!readRange(request, first, count))
        return HandlerResult::Violation;
    Dovrel::StdBuf data;
    // The whole range goes to the tag object in one call, without the mode argument that the block
    // reads and writes take.
    const std::uint8_t result = tag.getBlockSecurityStatus(first, count, data);
    reply["data"] = hexOf(data.data(), data.size());
    return withResult(reply, result);
}

using Iso15693Command = int (*)(RfIso15693& tag, const Json& request, Json& reply);

// The two constants beside withByte must match the request fields clients send; changing one
// changes the protocol of that code.
const Command<Iso15693Command> kCommands[] = {
    {500, setMode},
    {501, withUid<&RfIso15693::stayQuiet>},
    {502, readSingleBlock},
    {503, writeSingleBlock},
    {504, withByte<&RfIso15693::lockBlock, kBlockAddr>},
    {505, readBlocks},
    {506, writeBlocks},
    {507, withUid<&RfIso15693::selectTag>},
    {508, plain<&RfIso15693::resetToReady>},
    {509, withByte<&RfIso15693::writeAfi, kAfi>},
    {510, plain<&RfIso15693::lockAfi>},
    {511, withByte<&RfIso15693::writeDsfid, kDsfid>},
    {512, plain<&RfIso15693::lockDsfid>},
    {513, systemInfo},
    {514, securityStatus},
};

}  // namespace

// The getter passed last decides which card object the handlers receive, so it has to return the
// type named in Iso15693Command.
int iso15693_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    return runCardCommand(slots, code, request, reply, "Iso15693", kCommands, &RfReaderOne::getIso15693);
}
