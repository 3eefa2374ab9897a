/*
 * Carries a purse order between its JSON form and the PurseOrder struct, in both directions.
 * readOrder checks the outer members and, for a second step, hands `REQ` to readReq. A wrong type
 * ends as Malformed, text that does not decode as Refused with the error already in the reply.
 * orderJson writes the members that readOrder expects, so the record from a first step can be read
 * again for the second.
 */
#include "rf/cpucard/purse_order_json.hpp"

#include "codec/hex.hpp"
#include "protocol/request_fields.hpp"
#include "rf/cpucard/cpu_fields.hpp"

namespace purse_order_json {

namespace {

using Dovrel::cos_pboc::macFromNumber;
using Dovrel::cos_pboc::macNumber;
using Dovrel::cos_pboc::PurseOrder;

// N comes from the array, so the demanded length cannot drift from the field's size.
template <std::size_t N>
bool readExactHex(std::string_view text, std::array<std::uint8_t, N>& bytes)
{
    Dovrel::BindBuf out(bytes.data(), static_cast<std::uint32_t>(N));
    return Dovrel::hexToBuf(text, out, true, false, 0, static_cast<std::uint32_t>(N));
}

bool readUnsigned32(const Json& object, const char* key, std::uint32_t& out)
{
    std::uint64_t value = 0;
    if (!readUnsigned(object, key, value))
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

Read refused(Json& reply)
{
    setError(reply, ErrorCode::DataFormat);
    return Read::Refused;
}

// The reads write straight into `order`, so after any result but Ok it may be half filled and must
// be dropped.
Read readReq(const Json& req, PurseOrder& order, Json& reply)
{
    std::uint64_t seq = 0;
    std::string_view bcdTime;
    std::string_view tmpKey;
    std::uint8_t tmpAlg = 0;
    std::uint32_t tac = 0;
    std::uint32_t mac = 0;
    if (!readUnsigned8(req, "type", order.type) || !readUnsigned32(req, "oldBalance", order.oldBalance) ||
        !hasField(req, "newBalance", Json::value_t::number_integer) || !readUnsigned(req, "seq", seq) ||
        !readUnsigned8(req, "keyVer", order.keyVer) || !readUnsigned8(req, "keyFlag", order.keyFlag) ||
        !readString(req, "bcdTime", bcdTime) || !readUnsigned8(req, "tmpAlg", tmpAlg) ||
        !readString(req, "tmpKey", tmpKey) || !readUnsigned32(req, "limit", order.limit) ||
        !readUnsigned32(req, "tac", tac) || !readUnsigned32(req, "mac", mac)) {
        return Read::Malformed;
    }
    const Json& newBalance = req["newBalance"];
    // The nlohmann parser stores 500 as unsigned and -500 as signed, so each takes its own branch.
    order.newBalance = newBalance.is_number_unsigned() ? static_cast<std::int64_t>(newBalance.get<std::uint64_t>())
                                                       : newBalance.get<std::int64_t>();
    order.seq = static_cast<std::uint16_t>(seq);
    order.expectedTac = macFromNumber(tac);
    order.mac = macFromNumber(mac);
    if (!readExactHex(bcdTime, order.bcdTime))
        return refused(reply);
    order.sessionKey.clear();
    order.sessionKey.alg = tmpAlg;
    Dovrel::BindBuf key(order.sessionKey.key.data(), Dovrel::cos_7816::_KeyData::kMaxKey);
    if (!Dovrel::hexToBuf(tmpKey, key, true, false, 0, 0, Dovrel::cos_7816::_KeyData::kMaxKey))
        return refused(reply);
    // The key bytes are already in place through the BindBuf; only their count is left to set, 16
    // for 32 hex digits.
    order.sessionKey.length = static_cast<std::uint8_t>(key.size());
    return Read::Ok;
}

}  // namespace

Read readOrder(const Json& orderData, bool withReq, PurseOrder& order, Json& reply)
{
    std::string_view number;
    std::uint64_t times = 0;
    if (!readString(orderData, "number", number) || !readUnsigned32(orderData, "money", order.amount) ||
        !readUnsigned(orderData, "times", times) || (withReq && !hasField(orderData, "REQ", Json::value_t::object))) {
        return Read::Malformed;
    }
    // Clears the top bit so the signed value cannot be negative: 0x8000000000000005 becomes 5.
    order.time = static_cast<std::int64_t>(times & 0x7FFFFFFFFFFFFFFFull);
    if (withReq) {
        const Read req = readReq(orderData["REQ"], order, reply);
        if (req != Read::Ok)
            return req;
    }
    // Decoded last, so a malformed `REQ` is reported before a number that does not read.
    if (!readExactHex(number, order.terminal))
        return refused(reply);
    return Read::Ok;
}

Json orderJson(const PurseOrder& order, bool withCommit)
{
    using cpu_fields::hexText;
    // Names and types must match what readOrder and readReq demand: a `REQ` member dropped here
    // would make the second step Malformed. The same holds for the fixed lengths 6 and 7.
    Json out = {
        {"number", hexText(order.terminal.data(), 6)},
        {"money", order.amount},
        {"times", order.time},
        {"REQ",
         {{"type", order.type},
          {"oldBalance", order.oldBalance},
          {"newBalance", order.newBalance},
          {"seq", order.seq},
          {"keyVer", order.keyVer},
          {"keyFlag", order.keyFlag},
          {"bcdTime", hexText(order.bcdTime.data(), 7)},
          {"tmpAlg", order.sessionKey.alg},
          {"tmpKey", hexText(order.sessionKey.key.data(), order.sessionKey.length)},
          {"limit", order.limit},
          {"tac", macNumber(order.expectedTac)},
          {"mac", macNumber(order.mac)}}},
    };
    if (withCommit)
        out["Commit"] = {{"tac", macNumber(order.commitTac)}, {"mac", macNumber(order.commitMac)}};
    return out;
}

}  // namespace purse_order_json
