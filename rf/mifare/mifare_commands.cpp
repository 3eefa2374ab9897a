// The Mifare Classic commands of one reader slot. Every field is checked for its type before any value
// is used; a key that is not 6 hex bytes is error 104, other hex fields error 105.
#include "rf/mifare/mifare_commands.hpp"

#include <array>
#include <string>

#include "card/mifare_access_bits.hpp"
#include "card/mifare_classic.hpp"
#include "codec/hex.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/card_group.hpp"
#include "rf/manager/card_selection_commands.hpp"

namespace {

using Dovrel::MifareClassic;
using Dovrel::MifareKey;

// Reads and writes reach at most one sector of 16 blocks.
constexpr std::uint32_t kMaxData = 256;
constexpr std::uint32_t kTrailerSize = 16;

// Hex text of exactly `size` bytes into a fixed area.
template <std::size_t N>
bool parseExact(std::string_view text, std::array<std::uint8_t, N>& area)
{
    // The target array sets the required length: 6 bytes for a MifareKey, 16 for a trailer. A text
    // of another length is refused.
    Dovrel::BindBuf out(area.data(), N);
    return Dovrel::hexToBuf(text, out, true, false, 0, N);
}

std::string hexOf(const std::uint8_t* bytes, int size)
{
    std::string text;
    Dovrel::bufToHex(bytes, size, text);
    return text;
}

// The fields 207 and 208 share.
struct BlockRequest {
    bool reSelect = false;
    std::uint8_t sector = 0;
    std::uint8_t pos = 0;
    std::uint8_t num = 0;
    // A view, not a copy, so this struct must not be used after the request is gone.
    std::string_view pwd;
    bool keyB = false;

    bool read(const Json& request)
    {
        // Reading stops at the first bad field, with the earlier ones already filled in; on false
        // the caller has to drop the whole struct.
        return readBool(request, "reSelect", reSelect) && readUnsigned8(request, "sector", sector) &&
               readUnsigned8(request, "pos", pos) && readUnsigned8(request, "num", num) &&
               readString(request, "pwd", pwd) && readBool(request, "keyB", keyB);
    }
};

int setGuards(MifareClassic& card, const Json& request, Json& reply)
{
    bool isWrite = false;
    bool isCheck = false;
    // Both flags are read before the card object is touched, so a request with one bad flag leaves
    // both guards as they were.
    if (!readBool(request, "isWrite", isWrite) || !readBool(request, "isCheck", isCheck))
        return HandlerResult::Violation;
    card.setGuards(isWrite, isCheck);
    return done(reply);
}

int readBlocks(MifareClassic& card, const Json& request, Json& reply)
{
    BlockRequest fields;
    bool fill = false;
    if (!fields.read(request) || !readBool(request, "fill", fill))
        return HandlerResult::Violation;
    MifareKey key{};
    // The key is parsed before any call on the card object, so a malformed key costs no exchange
    // with the card.
    if (!parseExact(fields.pwd, key))
        return refused(reply, ErrorCode::KeyFormat);
    // 256 bytes are 16 blocks of 16. Zeroed at the start, and handed over whole as the room for
    // the read.
    std::array<std::uint8_t, kMaxData> out{};
    const int result =
        card.readBlocks(fields.reSelect, fields.sector, key, out, fields.pos, fields.num, fields.keyB, fill);
    // A positive result is the number of bytes read: 48 gives three blocks as hex. Zero or a
    // negative result gives an empty text, so data is present in the reply either way.
    reply["data"] = hexOf(out.data(), result > 0 ? result : 0);
    return doneWith(reply, result);
}

int writeBlocks(MifareClassic& card, const Json& request, Json& reply)
{
    BlockRequest fields;
    std::string_view text;
    if (!fields.read(request) || !readString(request, "data", text))
        return HandlerResult::Violation;
    MifareKey key{};
    if (!parseExact(fields.pwd, key))
        return refused(reply, ErrorCode::KeyFormat);
    std::array<std::uint8_t, kMaxData> data{};
    Dovrel::BindBuf parsed(data.data(), kMaxData);
    // Unlike the key, the data has no fixed length, only the upper limit of 256 bytes. The length
    // actually parsed is passed on with num.
    if (!Dovrel::hexToBuf(text, parsed, true, false, 0, 0, kMaxData))
        return refused(reply, ErrorCode::DataFormat);
    return doneWith(reply, card.writeBlocks(fields.reSelect, fields.sector, key, {data.data(), parsed.size()},
                                            fields.pos, fields.num, fields.keyB));
}

int writeTrailer(MifareClassic& card, const Json& request, Json& reply)
{
    std::uint8_t sector = 0;
    std::string_view keyAText;
    std::string_view keyBText;
    std::string_view ctlText;
    if (!readUnsigned8(request, "sector", sector) || !readString(request, "keyA", keyAText) ||
        !readString(request, "keyB", keyBText) || !readString(request, "ctl", ctlText)) {
        return HandlerResult::Violation;
    }
    MifareKey keyA{};
    MifareKey keyB{};
    // Keys are judged before the trailer text: a request with a bad key and a bad ctl is answered
    // with KeyFormat.
    if (!parseExact(keyAText, keyA) || !parseExact(keyBText, keyB))
        return refused(reply, ErrorCode::KeyFormat);
    // ctl has to be a full 16-byte trailer, although both keys also come as fields of their own.
    std::array<std::uint8_t, kTrailerSize> trailer{};
    if (!parseExact(ctlText, trailer))
        return refused(reply, ErrorCode::DataFormat);
    return doneWith(reply, card.writeTrailer(sector, keyA, keyB, trailer));
}

// A pure conversion: the card parameter is there because the handlers of the table share one
// signature.
int accessBitsToText(MifareClassic&, const Json& request, Json& reply)
{
    std::string_view text;
    if (!readString(request, "power", text))
        return HandlerResult::Violation;
    Dovrel::AccessBytes power{};
    if (!parseExact(text, power))
        return refused(reply, ErrorCode::DataFormat);
    std::string bits;
    const bool ok = Dovrel::accessBitsToText(power, bits);
    // Set on failure too, with whatever text the conversion left; the result given to doneWith
    // tells whether it counts.
    reply["bitStr"] = bits;
    return doneWith(reply, ok);
}

int textToAccessBits(MifareClassic&, const Json& request, Json& reply)
{
    std::string_view bits;
    if (!readString(request, "bitStr", bits))
        return HandlerResult::Violation;
    Dovrel::AccessBytes power{};
    // The input is not hex, so a text that cannot be converted is reported through the result and
    // not as DataFormat. power is answered in both cases, from bytes that start as zero.
    const bool ok = Dovrel::textToAccessBits(bits, power);
    reply["power"] = hexOf(power.data(), static_cast<int>(power.size()));
    return doneWith(reply, ok);
}

using card_selection_commands::on;

// Ties each request code to its handler. The selection commands are shared between card groups,
// and on<> fits them to this card type; the rest are the functions above.
const Command<CardCommand<MifareClassic>> kCommands[] = {
    {200, setGuards},
    {201, on<MifareClassic, card_selection_commands::selectByUid>},
    {202, on<MifareClassic, card_selection_commands::halt>},
    {203, on<MifareClassic, card_selection_commands::isSelected>},
    {204, on<MifareClassic, card_selection_commands::uid>},
    {205, on<MifareClassic, card_selection_commands::findCard>},
    {206, on<MifareClassic, card_selection_commands::cardNumber>},
    {207, readBlocks},
    {208, writeBlocks},
    {209, writeTrailer},
    {210, accessBitsToText},
    {211, textToAccessBits},
};

}  // namespace

int mifare_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    // The getter is passed as a member pointer and not called here, since at this point only the
    // slots and the request are known, not yet a manager.
    return runCardCommand(slots, code, request, reply, "MifareClassic", kCommands, &RfReaderOne::getMifareClassic);
}
