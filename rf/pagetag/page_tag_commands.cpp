// The page-tag commands of one reader slot. Every field is checked for its type before any value is
// used; hex that does not parse is error 105. The structure commands (1113..1119) re-select the tag by
// themselves when it needs it.
#include "rf/pagetag/page_tag_commands.hpp"

#include <array>
#include <string>

#include "card/ntag_fields.hpp"
#include "card/page_tag_type_a.hpp"
#include "codec/hex.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/card_group.hpp"
#include "rf/manager/card_selection_commands.hpp"
#include "rf/pagetag/ntag_json.hpp"

namespace {

using Dovrel::PageTagTypeA;

// Bytes per page; buffer sizes below are page counts times this.
constexpr std::uint32_t kPage = 4;
constexpr std::uint8_t kConfigurationPages = 2;
// writePassword writes its password and PACK as one run of two pages.
constexpr std::uint8_t kPasswordPages = 2;
// A PACK the tag did not answer.
constexpr std::uint16_t kNoPack = 0xFFFF;

std::string hexOf(const std::uint8_t* bytes, int size)
{
    std::string text;
    Dovrel::bufToHex(bytes, size, text);
    return text;
}

bool parsePassword(std::string_view text, std::array<std::uint8_t, 4>& password)
{
    // Exactly four bytes are accepted, one page; a shorter or longer text fails.
    Dovrel::BindBuf out(password.data(), static_cast<std::uint32_t>(password.size()));
    return Dovrel::hexToBuf(text, out, true, false, 0, static_cast<std::uint32_t>(password.size()));
}

// The fields of the page reads and writes.
struct PageRequest {
    // reSelect is passed on to the card object; the structure commands further down do not read it
    // from the request and pass true instead.
    bool reSelect = false;
    std::uint8_t page = 0;
    std::uint8_t num = 0;

    bool read(const Json& request)
    {
        return readBool(request, "reSelect", reSelect) && readUnsigned8(request, "page", page) &&
               readUnsigned8(request, "num", num);
    }
};

using PageRead = int (PageTagTypeA::*)(bool reSelect, std::uint8_t page, std::uint8_t count, Dovrel::IBuffer& out);

// The body shared by readPages and fastRead, which differ only in the member function passed as
// read.
int readInto(PageTagTypeA& card, const Json& request, Json& reply, PageRead read)
{
    PageRequest fields;
    if (!fields.read(request))
        return HandlerResult::Violation;
    Dovrel::StdBuf out;
    // Room for the requested pages and one more: num 4 reserves 20 bytes, and the largest num,
    // 255, reserves 1024. num has 8 bits, so a request cannot ask for more than that.
    if (!out.reserve(kPage * fields.num + kPage))
        return refused(reply, ErrorCode::OutOfMemory);
    const int result = (card.*read)(fields.reSelect, fields.page, fields.num, out);
    // A positive result is taken as the number of bytes to show. Otherwise data is an empty text,
    // so a failed read does not pass leftover buffer contents to the caller.
    reply["data"] = hexOf(out.data(), result > 0 ? result : 0);
    return doneWith(reply, result);
}

int readPages(PageTagTypeA& card, const Json& request, Json& reply)
{
    return readInto(card, request, reply, &PageTagTypeA::readPages);
}

int fastRead(PageTagTypeA& card, const Json& request, Json& reply)
{
    return readInto(card, request, reply, &PageTagTypeA::fastRead);
}

int writePages(PageTagTypeA& card, const Json& request, Json& reply)
{
    PageRequest fields;
    std::string_view text;
    if (!fields.read(request) || !readString(request, "data", text))
        return HandlerResult::Violation;
    Dovrel::StdBuf data;
    // No length limit is given here, unlike the password. The parsed length goes to writePages
    // beside num.
    if (!Dovrel::hexToBuf(text, data))
        return refused(reply, ErrorCode::DataFormat);
    return doneWith(reply, card.writePages(fields.reSelect, fields.page, fields.num, {data.data(), data.size()}));
}

int passwordAuthentication(PageTagTypeA& card, const Json& request, Json& reply)
{
    std::string_view text;
    if (!readString(request, "pwd", text))
        return HandlerResult::Violation;
    std::array<std::uint8_t, 4> password{};
    if (!parsePassword(text, password))
        return refused(reply, ErrorCode::DataFormat);
    // The preset stays in place if pwdAuth writes no PACK, and 0xFFFF is the same after the byte
    // swap below, so the reply then shows 65535. A tag that answers 0x12 and then 0x34 leaves
    // 0x3412 here, and the reply carries 0x1234, which is 4660.
    std::uint16_t pack = kNoPack;
    const bool ok = card.pwdAuth(password, pack);
    // The first PACK byte the tag answered is the high byte of the number.
    reply["pack"] = static_cast<std::uint16_t>((pack & 0xFF) << 8 | pack >> 8);
    return doneWith(reply, ok);
}

int getVersion(PageTagTypeA& card, const Json&, Json& reply)
{
    // Name i belongs to byte i of the version, so the order matters and there must be a name for
    // each byte the loop below visits.
    static constexpr const char* kNames[] = {"fixed", "vendor", "type", "subType",
                                             "major", "minor",  "size", "protocol"};
    Dovrel::PageTagVersion version{};
    const bool ok = card.getVersion(version);
    // Clears bytes a failed read may have left, so the reply keeps the same keys with zeros as
    // values.
    if (!ok)
        version.fill(0);
    reply["data"] = hexOf(version.data(), static_cast<int>(version.size()));
    for (std::size_t i = 0; i < version.size(); ++i)
        reply[kNames[i]] = version[i];
    return doneWith(reply, ok);
}

int readCounter(PageTagTypeA& card, const Json&, Json& reply)
{
    std::uint32_t counter = 0;
    const bool ok = card.readCounter(counter);
    // A failure answers 0, which is also a possible count; the result given to doneWith tells the
    // two apart.
    reply["cnt"] = ok ? counter : 0;
    return doneWith(reply, ok);
}

int readSignature(PageTagTypeA& card, const Json&, Json& reply)
{
    Dovrel::StdBuf signature;
    const bool ok = card.readSignature(signature);
    // The buffer is looked at only after success; a failure answers an empty text.
    reply["data"] = ok ? hexOf(signature.data(), static_cast<int>(signature.size())) : "";
    return doneWith(reply, ok);
}

// Reads the pages of `map` from `page` and answers them decoded under `key`.
int readFields(PageTagTypeA& card, std::uint8_t page, const Dovrel::NtagFieldMap& map, const char* key, Json& reply)
{
    // Room for two pages, so map.pages must not be above 2: a map of two pages uses all 8 bytes, a
    // map of one page the first 4. The zeros are what gets decoded if the read delivers nothing.
    std::array<std::uint8_t, 8> bytes{};
    const std::uint32_t size = kPage * map.pages;
    Dovrel::BindBuf out(bytes.data(), size);
    // The first argument asks for a re-select, so the request needs no reSelect field.
    const int result = card.readPages(true, page, map.pages, out);
    Json& object = reply[key];
    // The object is filled whether or not the read succeeded, so the reply has the same shape in
    // both cases and the result must be checked before the fields are used. Assigning a new object
    // also discards anything stored under key before.
    object = Json::object();
    ntagFieldsToJson({bytes.data(), size}, map, object);
    return doneWith(reply, result);
}

// Encodes the object at `key` by `map` and writes it from `page`.
int writeFields(PageTagTypeA& card, std::uint8_t page, const Dovrel::NtagFieldMap& map, const Json& object, Json& reply)
{
    std::array<std::uint8_t, 8> bytes{};
    const std::uint32_t size = kPage * map.pages;
    // The whole structure is encoded before the write starts, so a missing or mistyped field ends
    // the command with the tag unchanged.
    if (!ntagFieldsFromJson(object, map, {bytes.data(), size}))
        return HandlerResult::Violation;
    return doneWith(reply, card.writePages(true, page, map.pages, {bytes.data(), size}));
}

int readConfiguration(PageTagTypeA& card, const Json& request, Json& reply)
{
    std::uint8_t page = 0;
    if (!readUnsigned8(request, "page", page))
        return HandlerResult::Violation;
    // The start page comes from the request here, while the lock commands take it from their map.
    return readFields(card, page, Dovrel::ntagConfiguration(), "cfg", reply);
}

int writeConfiguration(PageTagTypeA& card, const Json& request, Json& reply)
{
    std::uint8_t page = 0;
    // The check for cfg has to come first: request is const, and indexing a const Json with a
    // missing key is not allowed.
    if (!readUnsigned8(request, "page", page) || !hasField(request, "cfg", Json::value_t::object))
        return HandlerResult::Violation;
    return writeFields(card, page, Dovrel::ntagConfiguration(), request["cfg"], reply);
}

int writePassword(PageTagTypeA& card, const Json& request, Json& reply)
{
    std::uint8_t page = 0;
    std::string_view text;
    // Read at full width and then cut to its low 16 bits: 65537 is written as 1.
    std::uint64_t pack = 0;
    if (!readUnsigned8(request, "page", page) || !readString(request, "pwd", text) ||
        !readUnsigned(request, "pack", pack)) {
        return HandlerResult::Violation;
    }
    std::array<std::uint8_t, 4> password{};
    if (!parsePassword(text, password))
        return refused(reply, ErrorCode::DataFormat);
    // Both values go out in a single write, starting at the page the request names.
    const auto pages = Dovrel::ntagPasswordPages(password, static_cast<std::uint16_t>(pack));
    return doneWith(reply, card.writePages(true, page, kPasswordPages, pages));
}

// The model's dynamic lock map, from the integer `ver`; null with the reply set (or `result` a violation).
const Dovrel::NtagFieldMap* dynamicLockOf(const Json& request, Json& reply, std::int32_t& ver, int& result)
{
    if (!readInt32(request, "ver", ver)) {
        result = HandlerResult::Violation;
        return nullptr;
    }
    // ver chooses the map, and the map brings the start page, the number of pages and the fields.
    // A ver without a map is a well-formed request with a bad value, so it gets an error reply and
    // not a violation.
    const Dovrel::NtagFieldMap* map = Dovrel::ntagDynamicLock(ver);
    if (map == nullptr)
        result = refused(reply, ErrorCode::BadParameter);
    return map;
}

int readDynamicLock(PageTagTypeA& card, const Json& request, Json& reply)
{
    std::int32_t ver = 0;
    // The initial value is never returned: dynamicLockOf sets result whenever it returns null, and
    // readFields supplies it otherwise.
    int result = HandlerResult::Reply;
    const Dovrel::NtagFieldMap* map = dynamicLockOf(request, reply, ver, result);
    if (map == nullptr)
        return result;
    result = readFields(card, map->page, *map, "lock", reply);
    // Added after readFields, which puts a new object under lock; set earlier, ver would be lost.
    reply["lock"]["ver"] = ver;
    return result;
}

int writeDynamicLock(PageTagTypeA& card, const Json& request, Json& reply)
{
    // Both types are checked before the value of ver is looked at, so a request with an unknown
    // ver and no lock object is a violation, not BadParameter.
    if (!hasField(request, "ver", Json::value_t::number_integer) || !hasField(request, "lock", Json::value_t::object))
        return HandlerResult::Violation;
    std::int32_t ver = 0;
    int result = HandlerResult::Reply;
    const Dovrel::NtagFieldMap* map = dynamicLockOf(request, reply, ver, result);
    if (map == nullptr)
        return result;
    return writeFields(card, map->page, *map, request["lock"], reply);
}

int readStaticLock(PageTagTypeA& card, const Json&, Json& reply)
{
    // This map depends on no model number, so the read needs nothing from the request.
    const Dovrel::NtagFieldMap& map = Dovrel::ntagStaticLock();
    return readFields(card, map.page, map, "lock", reply);
}

int writeStaticLock(PageTagTypeA& card, const Json& request, Json& reply)
{
    if (!hasField(request, "lock", Json::value_t::object))
        return HandlerResult::Violation;
    // Map and page are the ones readStaticLock uses, so an object read there can be sent back here
    // with changed values.
    const Dovrel::NtagFieldMap& map = Dovrel::ntagStaticLock();
    return writeFields(card, map.page, map, request["lock"], reply);
}

using card_selection_commands::on;

// Ties each request code to its handler. A new handler needs the common signature and an entry
// here to be reached; the first six entries are the shared selection commands, fitted to this card
// type by on<>.
const Command<CardCommand<PageTagTypeA>> kCommands[] = {
    {1100, on<PageTagTypeA, card_selection_commands::selectByUid>},
    {1101, on<PageTagTypeA, card_selection_commands::halt>},
    {1102, on<PageTagTypeA, card_selection_commands::isSelected>},
    {1103, on<PageTagTypeA, card_selection_commands::uid>},
    {1104, on<PageTagTypeA, card_selection_commands::findCard>},
    {1105, on<PageTagTypeA, card_selection_commands::cardNumber>},
    {1106, readPages},
    {1107, writePages},
    {1108, fastRead},
    {1109, passwordAuthentication},
    {1110, getVersion},
    {1111, readCounter},
    {1112, readSignature},
    {1113, readConfiguration},
    {1114, writeConfiguration},
    {1115, writePassword},
    {1116, readDynamicLock},
    {1117, writeDynamicLock},
    {1118, readStaticLock},
    {1119, writeStaticLock},
};

}  // namespace

int page_tag_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    // Hands over the table and the getter for the slot's page-tag object; the name is the group's
    // label for that call.
    return runCardCommand(slots, code, request, reply, "PageTagTypeA", kCommands, &RfReaderOne::getPageTagTypeA);
}
