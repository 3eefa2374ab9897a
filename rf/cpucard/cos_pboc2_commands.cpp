// Every field is checked for its type before any value is used; PINs that do not read and values the
// commands cannot carry are 6A 86 without an exchange.
#include "rf/cpucard/cos_pboc2_commands.hpp"

#include <array>

#include "cpucard/cos_pboc2.hpp"
#include "keyprovider/key_data_fill.hpp"
#include "keyprovider/task_runner.hpp"
#include "protocol/request_fields.hpp"
#include "rf/cpucard/cpu_fields.hpp"
#include "rf/cpucard/cpu_group.hpp"
#include "rf/cpucard/purse_order_json.hpp"

namespace {

using cpu_fields::answer;
using Dovrel::CosPboc2;
using Dovrel::cos_7816::_KeyData;
using Dovrel::cos_pboc::macNumber;
using Dovrel::cos_pboc::PurseOrder;
using CardRef = std::shared_ptr<Dovrel::ICpuCosReader>;
using ChannelRef = std::shared_ptr<Channel>;

// Sizes both the array in cappTask and the limit given to readHex there, so one change moves both;
// longer hex ends as a data format error.
constexpr std::uint32_t kMaxDataField = 512;

// A PIN as readPin packs it. `length` counts bytes, not digits: five digits give length 3, the
// spare half byte filled with F.
struct Pin {
    std::array<std::uint8_t, 6> bytes{};
    std::uint32_t length = 0;
};

// Needs no key, so it runs at once and not through runTask. Both PINs are decoded before the card
// object is made, so a bad new PIN is found while the old one is still unsent.
int changePin(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t id = 0;
    std::string_view oldText;
    std::string_view newText;
    if (!readUnsigned8(request, "id", id) || !readString(request, "oldPin", oldText) ||
        !readString(request, "newPin", newText)) {
        return HandlerResult::Violation;
    }
    Pin oldPin;
    Pin newPin;
    if (!cpu_fields::readPin(oldText, oldPin.bytes, oldPin.length) ||
        !cpu_fields::readPin(newText, newPin.bytes, newPin.length)) {
        // The refusal goes out as a status word in `retval` with error 0, in the same form as an
        // answer from the card.
        return answer(reply, Dovrel::cos_err::ParameterError);
    }
    return answer(
        reply,
        CosPboc2(context.card).changePin(id, oldPin.bytes.data(), oldPin.length, newPin.bytes.data(), newPin.length));
}

// The `key` object every maintenance command reads, filled in its task.
bool fillKey(const Json& request, _KeyData& key, const ChannelRef& channel, Json& reply, int& result)
{
    // Must come before request["key"] below: operator[] on a const nlohmann object requires the
    // member to exist.
    if (!hasField(request, "key", Json::value_t::object)) {
        result = HandlerResult::Violation;
        return false;
    }
    const auto fill = key_provider::keyDataFill(reply, request["key"], key, channel);
    // `result` is written on success too, so callers may return it only when this function gives
    // false. On a failed fill it holds what the handler has to return.
    result = key_provider::fillResult(fill);
    return fill == key_provider::Fill::Ok;
}

// A command whose key may be kept by the page: `run` as a task, in the background when it is.
template <int (*Run)(const CardRef&, const ChannelRef&, const Json&, Json&)>
int keyed(CpuContext& context, const Json& request, Json& reply)
{
    // Copies the shared pointers instead of referring to `context`, which is a local of
    // runCpuCommand and may be gone when a background task runs. Request and reply come in as
    // parameters for the same reason; do not capture them by reference.
    auto task = [card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return Run(card, channel, req, rep);
    };
    return key_provider::runTask(request, reply, task, context.channel, key_provider::asksProvider(request, "key"));
}

// Shared body of two commands that differ only in the final card call. The key is filled before
// the PIN is decoded, so when both are bad the key's error is the one reported.
template <bool Unblock>
int pinWithKey(const CardRef& card, const ChannelRef& channel, const Json& request, Json& reply)
{
    std::uint8_t id = 0;
    std::string_view text;
    if (!readUnsigned8(request, "id", id) || !readString(request, "pin", text))
        return HandlerResult::Violation;
    _KeyData key;
    int result = HandlerResult::Reply;
    if (!fillKey(request, key, channel, reply, result))
        return result;
    Pin pin;
    if (!cpu_fields::readPin(text, pin.bytes, pin.length))
        return answer(reply, Dovrel::cos_err::ParameterError);
    CosPboc2 pboc(card);
    return answer(reply, Unblock ? pboc.pinUnblock(id, key, pin.bytes.data(), pin.length)
                                 : pboc.reloadPin(id, key, pin.bytes.data(), pin.length));
}

enum class Blocking { ApplicationUnblock, ApplicationBlock, CardBlock };

// `Kind` is fixed at compile time, which gives each command its own handler for the table. `die`
// is demanded only for ApplicationBlock; the other two kinds accept a request without it.
template <Blocking Kind>
int blocking(const CardRef& card, const ChannelRef& channel, const Json& request, Json& reply)
{
    bool die = false;
    if (Kind == Blocking::ApplicationBlock && !readBool(request, "die", die))
        return HandlerResult::Violation;
    _KeyData key;
    int result = HandlerResult::Reply;
    if (!fillKey(request, key, channel, reply, result))
        return result;
    CosPboc2 pboc(card);
    switch (Kind) {
        case Blocking::ApplicationUnblock:
            return answer(reply, pboc.applicationUnblock(key));
        case Blocking::ApplicationBlock:
            return answer(reply, pboc.applicationBlock(key, die));
        case Blocking::CardBlock:
            // Leaves the switch for the return after it, so the function ends in a return
            // statement and not in a switch that could run out.
            break;
    }
    return answer(reply, pboc.cardBlock(key));
}

int getBalance(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t type = 0;
    if (!readUnsigned8(request, "type", type))
        return HandlerResult::Violation;
    std::uint32_t money = 0;
    const auto sw = CosPboc2(context.card).getBalance(type, money);
    // Written whatever the status word says, so `money` means something only after `retval` has
    // been checked. It starts at 0.
    reply["money"] = money;
    return answer(reply, sw);
}

int getTransactionProve(CpuContext& context, const Json& request, Json& reply)
{
    std::uint8_t type = 0;
    std::uint64_t seq = 0;
    if (!readUnsigned8(request, "type", type) || !readUnsigned(request, "seq", seq))
        return HandlerResult::Violation;
    // Zeroed because both values are put in the reply even when the card refuses.
    Dovrel::cos_pboc::Mac4 mac{};
    Dovrel::cos_pboc::Mac4 tac{};
    const auto sw = CosPboc2(context.card).getTransactionProve(type, static_cast<std::uint16_t>(seq), mac, tac);
    reply["mac"] = macNumber(mac);
    reply["tac"] = macNumber(tac);
    return answer(reply, sw);
}

// First step of a purse transaction. Checks run from cheap to costly: field types, the keys, the
// order data, and only then the card.
int initializeTask(const CardRef& card, const ChannelRef& channel, const Json& request, Json& reply)
{
    PurseOrder order;
    std::uint8_t id = 0;
    if (!readUnsigned8(request, "type", order.type) || !readUnsigned8(request, "id", id) ||
        !hasField(request, "orderData", Json::value_t::object)) {
        return HandlerResult::Violation;
    }
    _KeyData key;
    int result = HandlerResult::Reply;
    if (!fillKey(request, key, channel, reply, result))
        return result;
    _KeyData keyTac;
    const auto tacMember = request.find("keyTac");
    // `keyTac` is optional: if it is missing or not an object, no violation is raised and
    // initialize gets a null pointer in its place.
    const bool withTac = tacMember != request.end() && tacMember->is_object();
    if (withTac) {
        // Filled after the main key, so a failure here ends the command before the order is read
        // or the card is used.
        const auto fill = key_provider::keyDataFill(reply, *tacMember, keyTac, channel);
        if (fill != key_provider::Fill::Ok)
            return key_provider::fillResult(fill);
    }
    const std::uint8_t type = order.type;
    // `false` because a first step has no `REQ` yet. On Refused the error is already in the reply,
    // so the handler only has to return it.
    switch (purse_order_json::readOrder(request["orderData"], false, order, reply)) {
        case purse_order_json::Read::Malformed:
            return HandlerResult::Violation;
        case purse_order_json::Read::Refused:
            return HandlerResult::Reply;
        case purse_order_json::Read::Ok:
            break;
    }
    order.type = type;
    const auto sw = CosPboc2(card).initialize(id, key, withTac ? &keyTac : nullptr, order);
    // Made after the card call so that it shows the order as initialize left it. These handlers
    // keep no order between the two steps: commit rebuilds it from this member, which the page
    // must send back.
    reply["orderData"] = purse_order_json::orderJson(order, false);
    return answer(reply, sw);
}

int initialize(CpuContext& context, const Json& request, Json& reply)
{
    auto task = [card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return initializeTask(card, channel, req, rep);
    };
    // One task fills both keys, so either of them needing the provider is enough to send the whole
    // command to the background.
    const bool background = key_provider::asksProvider(request, "key") || key_provider::asksProvider(request, "keyTac");
    return key_provider::runTask(request, reply, task, context.channel, background);
}

// Second step, working from the record the first one returned. It takes no key from the request
// and so runs directly, without runTask.
int commit(CpuContext& context, const Json& request, Json& reply)
{
    const auto orderData = request.find("orderData");
    // A missing `orderData` gets an ordinary error reply, while one of the wrong type is a
    // protocol violation; the two cases are kept apart on purpose of the different return values.
    if (orderData == request.end()) {
        setError(reply, ErrorCode::BadParameter);
        return HandlerResult::Reply;
    }
    if (!orderData->is_object())
        return HandlerResult::Violation;
    PurseOrder order;
    // `true` makes `REQ` compulsory: it holds the sequence number, session key and MACs of the
    // first step.
    switch (purse_order_json::readOrder(*orderData, true, order, reply)) {
        case purse_order_json::Read::Malformed:
            return HandlerResult::Violation;
        case purse_order_json::Read::Refused:
            return HandlerResult::Reply;
        case purse_order_json::Read::Ok:
            break;
    }
    const auto sw = CosPboc2(context.card).commit(order);
    reply["orderData"] = purse_order_json::orderJson(order, true);
    return answer(reply, sw);
}

int cappTask(const CardRef& card, const ChannelRef& channel, const Json& request, Json& reply)
{
    std::uint8_t sfid = 0;
    std::uint8_t id = 0;
    std::uint8_t mode = 0;
    if (!readUnsigned8(request, "sfid", sfid) || !readUnsigned8(request, "id", id) ||
        !readUnsigned8(request, "mode", mode)) {
        return HandlerResult::Violation;
    }
    std::array<std::uint8_t, kMaxDataField> data{};
    // Writes through to `data`, so after readHex the bytes are in the array and their count is in
    // bytes.size().
    Dovrel::BindBuf bytes(data.data(), kMaxDataField);
    int result = HandlerResult::Reply;
    if (!cpu_fields::readHex(request, "data", bytes, kMaxDataField, reply, result))
        return result;
    _KeyData safe;
    const auto fill = key_provider::safeDataFill(reply, request, safe, channel);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);
    // Tells a secured update from a plain one: without a `safe` object a null pointer is passed
    // and the key is ignored. contains() must stay first, since operator[] on a const object needs
    // the member.
    const bool secured = request.contains("safe") && request["safe"].is_object();
    return answer(reply, CosPboc2(card).updateCappDataCache(sfid, id, mode, data.data(), bytes.size(),
                                                            secured ? &safe : nullptr));
}

int updateCappDataCache(CpuContext& context, const Json& request, Json& reply)
{
    auto task = [card = context.card, channel = context.channel](const Json& req, Json& rep) {
        return cappTask(card, channel, req, rep);
    };
    return key_provider::runTask(request, reply, task, context.channel, key_provider::safeAsksProvider(request));
}

// For 1001 and 1002 the flag picks the card call: false reloads the PIN, true unblocks it. The
// keyed entries may go to the background.
const Command<CpuCommand> kCommands[] = {
    {1000, changePin},
    {1001, keyed<pinWithKey<false>>},
    {1002, keyed<pinWithKey<true>>},
    {1003, keyed<blocking<Blocking::ApplicationUnblock>>},
    {1004, keyed<blocking<Blocking::ApplicationBlock>>},
    {1005, keyed<blocking<Blocking::CardBlock>>},
    {1006, getBalance},
    {1007, getTransactionProve},
    {1008, initialize},
    {1009, commit},
    {1010, updateCappDataCache},
};

}  // namespace

int cos_pboc2_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    // With ByCpuId only context.card is set and context.typeA stays null, so handlers in this
    // table must not use typeA.
    return runCpuCommand(slots, code, request, reply, "CosPboc2", kCommands, CpuChoice::ByCpuId);
}
