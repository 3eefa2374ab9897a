/*
 * Converts parsed NDEF records to JSON and builds the record bytes back from that JSON. On the way
 * out, decodeContent picks a view for each payload and contentToJson turns it into the `data`
 * member, going back to recordsToJson for a Smart Poster. On the way in, buildRecords checks and
 * serializes one element after another, and buildPayload calls it again for nested records. Both
 * directions carry a depth that starts at 0 and grows by one per Smart Poster. Decoding falls back
 * to a raw view when a payload does not fit its type, while building stops at the first error
 * code.
 */
#include "tlv/ndef_json.hpp"

#include <algorithm>
#include <utility>

#include "codec/hex.hpp"
#include "codec/ndef_text.hpp"
#include "codec/ndef_uri.hpp"
#include "protocol/envelope.hpp"
#include "protocol/json_members.hpp"

namespace Dovrel {

namespace {

// The decoded view of one payload.
struct NdefContent {
    NdefDataType dataType = NdefDataType::Empty;
    std::string text;                 // Printable, Binary (the raw payload in hex), Uri
    NdefText textRecord;              // Text
    std::vector<NdefRecord> records;  // SmartPoster
};

std::string toHex(std::string_view bytes)
{
    std::string text;
    bufToHex(bytes.data(), static_cast<std::int64_t>(bytes.size()), text, true);
    return text;
}

bool isPrintableAscii(std::string_view bytes)
{
    // A byte of 0x80 or above fails whether char is signed (negative) or unsigned (above 0x7E).
    // Tabs and line breaks fail too, so a multi-line payload is shown in hex.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

NdefContent decodeContent(const NdefRecord& record, bool strict, int depth)
{
    NdefContent content;
    // This comes before the look at the type, so a "U" or "T" record without a payload is Empty as
    // well.
    if (record.payload.empty())
        return content;
    // With CF set the payload is only one chunk of a longer one, so it is not decoded by its type
    // but shown raw.
    const bool wellKnown = !record.type.empty() && (record.header & NdefFlag::TnfMask) == NdefFlag::TnfWellKnown &&
                           !(record.header & NdefFlag::CF);
    if (wellKnown) {
        // Past the nesting limit a poster skips this branch and ends in the raw view below, like a
        // payload that does not parse.
        if (record.type == "Sp" && depth < kMaxNdefNesting) {
            if (parseNdef(record.payload, content.records, strict)) {
                content.dataType = NdefDataType::SmartPoster;
                return content;
            }
            // Whatever the failed parse left here is dropped, since the content is now going to be
            // Printable or Binary.
            content.records.clear();
        } else if (record.type == "T") {
            if (decodeTextPayload(record.payload, content.textRecord)) {
                content.dataType = NdefDataType::Text;
                return content;
            }
            content.textRecord = {};
        } else if (record.type == "U") {
            if (decodeUriPayload(record.payload, content.text)) {
                content.dataType = NdefDataType::Uri;
                return content;
            }
        }
    }
    // Reached by other types and by payloads that did not decode. The payload "abc" becomes
    // Printable "abc", while the bytes 01 02 become Binary "0102".
    if (isPrintableAscii(record.payload)) {
        content.dataType = NdefDataType::Printable;
        content.text = record.payload;
    } else {
        content.dataType = NdefDataType::Binary;
        content.text = toHex(record.payload);
    }
    return content;
}

// Declared ahead because contentToJson and recordsToJson call each other for nested posters.
nlohmann::json recordsToJson(const std::vector<NdefRecord>& records, bool strict, int depth);

// Members taken from the thread's spare ones and values moved in: no initializer lists, whose
// elements would be copied, on the path of every 407.
class ObjectBuilder {
public:
    ObjectBuilder() :
        value_(nlohmann::json::value_t::object)
    {
    }
    ObjectBuilder(const ObjectBuilder&) = delete;
    ObjectBuilder& operator=(const ObjectBuilder&) = delete;

    template <class Value>
    ObjectBuilder& add(const char* key, Value&& member)
    {
        json_members::member(value_, key) = std::forward<Value>(member);
        return *this;
    }

    // The bytes in hex, written into the string the member holds when it holds one.
    ObjectBuilder& addHex(const char* key, std::string_view bytes)
    {
        nlohmann::json& member = json_members::member(value_, key);
        // get_ref below throws unless the member already holds a string.
        if (!member.is_string())
            member = nlohmann::json::value_t::string;
        bufToHex(bytes.data(), static_cast<std::int64_t>(bytes.size()), member.get_ref<std::string&>(), true);
        return *this;
    }

    // Moves the object out, so it has to be the last call on a builder.
    nlohmann::json take() { return std::move(value_); }

private:
    nlohmann::json value_;
};

// Moves the strings out of `content`, so it can be called once per content. `dataType` is left
// intact, and recordsToJson still reads it afterwards.
nlohmann::json contentToJson(NdefContent& content, bool strict, int depth)
{
    switch (content.dataType) {
        case NdefDataType::Empty:
            return "";
        case NdefDataType::Text:
            return ObjectBuilder()
                .add("lang", std::move(content.textRecord.lang))
                .add("text", std::move(content.textRecord.text))
                .add("utf16", content.textRecord.utf16)
                .take();
        case NdefDataType::SmartPoster:
            return recordsToJson(content.records, strict, depth + 1);
        case NdefDataType::Printable:
        case NdefDataType::Binary:
        case NdefDataType::Uri:
            break;
    }
    return std::move(content.text);
}

// A header of 0xD1, for example, gives mb, me and sr true, cf and il false, and tnf 1.
nlohmann::json flagToJson(std::uint8_t h)
{
    return ObjectBuilder()
        .add("cf", (h & NdefFlag::CF) != 0)
        .add("il", (h & NdefFlag::IL) != 0)
        .add("mb", (h & NdefFlag::MB) != 0)
        .add("me", (h & NdefFlag::ME) != 0)
        .add("sr", (h & NdefFlag::SR) != 0)
        .add("tnf", static_cast<unsigned>(h & NdefFlag::TnfMask))
        .take();
}

nlohmann::json recordsToJson(const std::vector<NdefRecord>& records, bool strict, int depth)
{
    nlohmann::json array = nlohmann::json::array();
    auto& elements = array.get_ref<nlohmann::json::array_t&>();
    elements.reserve(records.size());
    for (const auto& record : records) {
        NdefContent content = decodeContent(record, strict, depth);
        elements.push_back(ObjectBuilder()
                               .add("data", contentToJson(content, strict, depth))
                               .add("dataType", static_cast<unsigned>(content.dataType))
                               .add("flag", flagToJson(record.header))
                               .addHex("id", record.id)
                               .addHex("type", record.type)
                               .take());
    }
    return array;
}

// The caller must have checked that `key` holds a string: operator[] on a const object is
// undefined for a missing key. The bytes land in the caller's string through the BindBuf.
bool hexField(const nlohmann::json& object, const char* key, std::string& bytes)
{
    BindBuf out(bytes);
    return hexToBuf(object[key].get_ref<const std::string&>(), out);
}

int buildRecords(const nlohmann::json& array, IBuffer& out, int depth);

// The payload of one JSON record by its `dataType`.
int buildPayload(const nlohmann::json& element, unsigned dataType, std::string& payload, int depth)
{
    using Type = nlohmann::json::value_t;
    switch (static_cast<NdefDataType>(dataType)) {
        case NdefDataType::Empty:
            // `data` is not looked at here, and the payload stays empty.
            return ErrorCode::Ok;
        case NdefDataType::Printable:
            if (!hasField(element, "data", Type::string))
                return ErrorCode::BadParameter;
            // The text is copied byte for byte. It reads back as Printable only while its bytes
            // stay within 0x20 to 0x7E.
            payload = element["data"].get<std::string>();
            return ErrorCode::Ok;
        case NdefDataType::Binary:
            // An empty string is refused because a record without a payload has its own data type,
            // Empty.
            if (!hasField(element, "data", Type::string) || element["data"].get_ref<const std::string&>().empty())
                return ErrorCode::BadParameter;
            return hexField(element, "data", payload) ? ErrorCode::Ok : ErrorCode::DataFormat;
        case NdefDataType::Uri:
            if (!hasField(element, "data", Type::string))
                return ErrorCode::BadParameter;
            payload = encodeUriPayload(element["data"].get_ref<const std::string&>());
            return ErrorCode::Ok;
        case NdefDataType::Text: {
            if (!hasField(element, "data", Type::object))
                return ErrorCode::BadParameter;
            const auto& data = element["data"];
            if (!hasField(data, "lang", Type::string) || !hasField(data, "text", Type::string) ||
                !hasField(data, "utf16", Type::boolean))
                return ErrorCode::BadParameter;
            const NdefText text{data["utf16"].get<bool>(), data["lang"].get<std::string>(),
                                data["text"].get<std::string>()};
            return encodeTextPayload(text, payload) ? ErrorCode::Ok : ErrorCode::BadParameter;
        }
        case NdefDataType::SmartPoster: {
            if (!hasField(element, "data", Type::array) || depth + 1 >= kMaxNdefNesting)
                return ErrorCode::BadParameter;
            // The nested records are serialized straight into this record's payload, which the
            // outer record then wraps.
            BindBuf nested(payload);
            return buildRecords(element["data"], nested, depth + 1);
        }
    }
    return ErrorCode::BadParameter;
}

int buildRecord(const nlohmann::json& element, IBuffer& out, int depth)
{
    using Type = nlohmann::json::value_t;
    // Only unsigned numbers pass, so a negative or fractional `dataType` is refused here. hasField
    // on the members comes after the check that the element is an object.
    if (!element.is_object() || !hasField(element, "flag", Type::object) ||
        !hasField(element, "dataType", Type::number_unsigned) || !hasField(element, "type", Type::string))
        return ErrorCode::BadParameter;
    const auto& flag = element["flag"];
    if (!hasField(flag, "tnf", Type::number_unsigned) || !hasField(flag, "cf", Type::boolean) ||
        !hasField(flag, "il", Type::boolean) || !hasField(flag, "mb", Type::boolean) ||
        !hasField(flag, "me", Type::boolean))
        return ErrorCode::BadParameter;
    const bool il = flag["il"].get<bool>();
    NdefRecord record;
    // The mask keeps `tnf` out of the flag bits: a value of 9 is stored as 1. The `sr` member of
    // the decoded form is not read.
    record.header = static_cast<std::uint8_t>((flag["tnf"].get<std::uint64_t>() & NdefFlag::TnfMask) |
                                              (flag["cf"].get<bool>() ? NdefFlag::CF : 0) | (il ? NdefFlag::IL : 0) |
                                              (flag["me"].get<bool>() ? NdefFlag::ME : 0) |
                                              (flag["mb"].get<bool>() ? NdefFlag::MB : 0));
    // An `id` given while `il` is false is ignored.
    if (il) {
        if (!hasField(element, "id", Type::string))
            return ErrorCode::BadParameter;
        if (!hexField(element, "id", record.id))
            return ErrorCode::DataFormat;
    }
    if (!hexField(element, "type", record.type))
        return ErrorCode::DataFormat;
    const std::uint64_t dataType = element["dataType"].get<std::uint64_t>();
    // The comparison is made on the full 64 bits, before the cast below; cast first, 4294967296
    // would wrap to 0 and pass as Empty.
    if (dataType > static_cast<unsigned>(NdefDataType::SmartPoster))
        return ErrorCode::BadParameter;
    const int err = buildPayload(element, static_cast<unsigned>(dataType), record.payload, depth);
    if (err != ErrorCode::Ok)
        return err;
    return serializeRecord(record, out) ? ErrorCode::Ok : ErrorCode::BadParameter;
}

int buildRecords(const nlohmann::json& array, IBuffer& out, int depth)
{
    if (!array.is_array())
        return ErrorCode::BadParameter;
    // `out` may already hold bytes of the caller. If the third element fails, the first two are
    // cut off again and those earlier bytes stay.
    const std::uint32_t start = out.size();
    for (const auto& element : array) {
        const int err = buildRecord(element, out, depth);
        if (err != ErrorCode::Ok) {
            out.resize(start);
            return err;
        }
    }
    return ErrorCode::Ok;
}

}  // namespace

nlohmann::json ndefToJson(const std::vector<NdefRecord>& records, bool strict)
{
    return recordsToJson(records, strict, 0);
}

int ndefFromJson(const nlohmann::json& array, IBuffer& out)
{
    return buildRecords(array, out, 0);
}

}  // namespace Dovrel
