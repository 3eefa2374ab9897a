/*
 * Serves two commands that turn a hex TLV area into JSON and back, with work() choosing the
 * handler from a table by code. Decoding goes from hex to bytes to TLV records to JSON elements,
 * and encoding takes the same steps in reverse; the value of an NDEF Message TLV passes through
 * the NDEF JSON functions in both directions. Each handler collects its result in locals and moves
 * it into the reply only when complete, so a failure leaves no partial data there.
 */
#include "tlv/tlv_commands.hpp"

#include "codec/hex.hpp"
#include "codec/tlv.hpp"
#include "protocol/command_table.hpp"
#include "protocol/json_members.hpp"
#include "tlv/ndef_json.hpp"

namespace {

using Type = Json::value_t;

// The JSON elements of the TLVs; false when an NDEF Message TLV does not parse.
bool tlvsToJson(const std::vector<Dovrel::TlvRecord>& records, bool strict, Json& tlvs)
{
    tlvs = Json::array();
    for (const auto& record : records) {
        Json element(Type::object);
        json_members::member(element, "type") = record.type;
        Json& data = json_members::member(element, "data");
        if (record.type == Dovrel::TlvType::NdefMessage) {
            std::vector<Dovrel::NdefRecord> message;
            // One message that does not parse fails the whole area, including the TLVs already
            // converted; the caller then discards `tlvs`.
            if (!Dovrel::parseNdef(record.value, message, strict))
                return false;
            data = Dovrel::ndefToJson(message, strict);
        } else {
            if (!data.is_string())
                data = Type::string;
            Dovrel::bufToHex(record.value.data(), static_cast<std::int64_t>(record.value.size()),
                             data.get_ref<std::string&>(), true);
        }
        tlvs.push_back(std::move(element));
    }
    return true;
}

// One TLV from its JSON element: 0 or the error code of the reply.
int tlvFromJson(const Json& element, Dovrel::TlvRecord& record)
{
    if (!hasField(element, "type", Type::number_unsigned))
        return ErrorCode::BadParameter;
    record.type = static_cast<std::uint8_t>(element["type"].get<std::uint64_t>());
    // A terminator carries no value, so its `data` is neither required nor read.
    if (record.type == Dovrel::TlvType::Terminator)
        return ErrorCode::Ok;
    if (record.type == Dovrel::TlvType::NdefMessage) {
        if (!hasField(element, "data", Type::array))
            return ErrorCode::BadParameter;
        // The BindBuf writes into record.value, so the message bytes become the TLV's value
        // without another copy here.
        Dovrel::BindBuf value(record.value);
        return Dovrel::ndefFromJson(element["data"], value);
    }
    if (!hasField(element, "data", Type::string))
        return ErrorCode::BadParameter;
    Dovrel::BindBuf value(record.value);
    return Dovrel::hexToBuf(element["data"].get_ref<const std::string&>(), value) ? ErrorCode::Ok
                                                                                  : ErrorCode::DataFormat;
}

int encodeTlvs(const Json& request, std::string& hex)
{
    // An empty array is refused as well as a missing one, so a successful encode has at least one
    // TLV.
    if (!hasField(request, "tlvs", Type::array) || request["tlvs"].empty())
        return ErrorCode::BadParameter;
    std::vector<Dovrel::TlvRecord> records;
    for (const auto& element : request["tlvs"]) {
        Dovrel::TlvRecord record;
        const int err = tlvFromJson(element, record);
        if (err != ErrorCode::Ok)
            return err;
        records.push_back(std::move(record));
    }
    Dovrel::StdBuf area;
    if (!Dovrel::buildTlv(records, area))
        return ErrorCode::BadParameter;
    Dovrel::bufToHex(area.data(), area.size(), hex, true);
    return ErrorCode::Ok;
}

int tlvDecodeCommand(const Json& request, Json& reply)
{
    const Json* text = findField(request, "data", Type::string);
    // `strict` is looked up only once `data` was found, so the single null check below covers both
    // fields.
    const Json* strictField = text != nullptr ? findField(request, "strict", Type::boolean) : nullptr;
    if (strictField == nullptr)
        return HandlerResult::Violation;
    const bool strict = strictField->get<bool>();
    Json& tlvs = json_members::member(reply, "tlvs");
    // Both members get their failure values first, so each reply from here on carries an empty
    // `tlvs` and a false `retval` unless decoding succeeds.
    tlvs = Type::array;
    Json& retval = json_members::member(reply, "retval");
    retval = false;
    Dovrel::StdBuf area;
    if (!Dovrel::hexToBuf(text->get_ref<const std::string&>(), area)) {
        setError(reply, ErrorCode::DataFormat);
        return HandlerResult::Reply;
    }
    std::vector<Dovrel::TlvRecord> records;
    Json decoded;
    // Bad hex is an error code, but valid hex that is no valid area is not: the reply then has
    // error 0, `retval` false and an empty `tlvs`.
    if (Dovrel::parseTlv(area.data(), area.size(), records, strict) && tlvsToJson(records, strict, decoded)) {
        tlvs = std::move(decoded);
        retval = true;
    }
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

int tlvEncodeCommand(const Json& request, Json& reply)
{
    std::string hex;
    const int err = encodeTlvs(request, hex);
    setError(reply, err);
    // `retval` mirrors the error code, and `data` is added only on success.
    reply["retval"] = err == ErrorCode::Ok;
    if (err == ErrorCode::Ok)
        reply["data"] = std::move(hex);
    return HandlerResult::Reply;
}

// work() finds handlers only through this table, so a new code needs a row here.
const Command<int (*)(const Json&, Json&)> kCommands[] = {
    {407, tlvDecodeCommand},
    {408, tlvEncodeCommand},
};

}  // namespace

int tlv::work(GCODE code, const Json& request, Json& reply)
{
    const auto* command = findCommand(kCommands, code);
    return command != nullptr ? command->handler(request, reply) : unknownCommand("Tlv", code, reply);
}
