// Every field is checked for its type before any value is used; hex fields that do not read are
// error 105.
#include "rf/cpucard/cpu_cos_type_a_commands.hpp"

#include <array>

#include "codec/hex.hpp"
#include "keyprovider/key_data_fill.hpp"
#include "keyprovider/task_runner.hpp"
#include "protocol/replies.hpp"
#include "protocol/request_fields.hpp"
#include "rf/cpucard/ats_detail.hpp"
#include "rf/cpucard/cpu_fields.hpp"
#include "rf/cpucard/cpu_group.hpp"

namespace {

using cpu_fields::hexText;
using Dovrel::CpuCosTypeA;

constexpr std::uint32_t kMaxRawApdu = 65535;
// The most a one-byte length can state; structuredApdu relies on it when it casts the data size to
// a single byte.
constexpr std::uint32_t kMaxLcData = 255;

int selectByUid(CpuContext& context, const Json& request, Json& reply)
{
    std::array<std::uint8_t, CpuCosTypeA::kMaxUid> uid{};
    Dovrel::BindBuf parsed(uid.data(), static_cast<std::uint32_t>(uid.size()));
    int result = HandlerResult::Reply;
    if (!cpu_fields::readHex(request, "uid", parsed, static_cast<std::uint32_t>(uid.size()), reply, result))
        return result;
    return doneWith(reply, context.typeA->select(uid.data(), parsed.size()));
}

int deselect(CpuContext& context, const Json&, Json& reply)
{
    context.typeA->deselect();
    return done(reply);
}

int isActive(CpuContext& context, const Json&, Json& reply)
{
    return doneWith(reply, context.typeA->active());
}

int uid(CpuContext& context, const Json&, Json& reply)
{
    return doneWith(reply, hexText(context.typeA->uid(), context.typeA->uidLength()));
}

int activate(CpuContext& context, const Json&, Json& reply)
{
    Iso14443ACard card;
    const bool ok = context.typeA->activate(card);
    // UID, ATQA and SAK are added whether or not activation succeeded, so the returned flag has to
    // be read before them.
    reply["uid"] = hexText(card.uid.data(), card.uidLen);
    reply["atqa"] = card.atqa;
    reply["sak"] = card.sak;
    return doneWith(reply, ok);
}

int cardNumber(CpuContext& context, const Json&, Json& reply)
{
    // Ten digits and the closing zero. The largest 32-bit value, 4294967295, just fits, and
    // smaller ones are padded: 1234 becomes 0000001234. Sent as text, since a JSON number would
    // lose the leading zeros.
    char text[11];
    std::snprintf(text, sizeof text, "%010u", uidCardNumber(context.typeA->uid(), context.typeA->uidLength()));
    return doneWith(reply, std::string(text));
}

int manufacturer(CpuContext& context, const Json&, Json& reply)
{
    return doneWith(reply, atsByte(context.typeA->ats(), 6));
}

int cosVersion(CpuContext& context, const Json&, Json& reply)
{
    return doneWith(reply, atsByte(context.typeA->ats(), 5));
}

int ats(CpuContext& context, const Json&, Json& reply)
{
    const Dovrel::IBuffer& bytes = context.typeA->ats();
    return doneWith(reply, hexText(bytes.data(), bytes.size()));
}

int detail(CpuContext& context, const Json&, Json& reply)
{
    const CpuCosTypeA& card = *context.typeA;
    return doneWith(reply, atsDetailText(card.ats(), card.uid(), card.uidLength()));
}

int rawApdu(CpuContext& context, const Json& request, Json& reply)
{
    CpuCosTypeA& card = *context.typeA;
    int result = HandlerResult::Reply;
    // Decodes straight into the card's own APDU buffer, which transmitApdu then works from; that
    // is why it takes no argument.
    if (!cpu_fields::readHex(request, "apdu", card.apdu(), kMaxRawApdu, reply, result))
        return result;
    const bool ok = card.transmitApdu();
    // Read from the same buffer, so it must follow the transmission: before it, the buffer still
    // holds the command. It is added also when `ok` is false.
    reply["data"] = hexText(card.apdu().data(), card.apdu().size());
    return doneWith(reply, ok);
}

// 311 as a task: it may wait for the key provider.
int structuredApdu(const std::shared_ptr<CpuCosTypeA>& card, const std::shared_ptr<Channel>& channel,
                   const Json& request, Json& reply)
{
    // In the order CLA, INS, P1, P2, because the array is copied as it stands to the front of the
    // APDU.
    std::uint8_t header[4] = {};
    std::uint8_t le = 0;
    bool incLe = false;
    // `le` has to be present even when `incLe` is false and its value goes unused.
    if (!readUnsigned8(request, "cla", header[0]) || !readUnsigned8(request, "ins", header[1]) ||
        !readUnsigned8(request, "p1", header[2]) || !readUnsigned8(request, "p2", header[3]) ||
        !readUnsigned8(request, "le", le) || !readBool(request, "incLe", incLe)) {
        return HandlerResult::Violation;
    }
    std::array<std::uint8_t, kMaxLcData> data{};
    Dovrel::BindBuf parsed(data.data(), kMaxLcData);
    int result = HandlerResult::Reply;
    if (!cpu_fields::readHex(request, "lcData", parsed, kMaxLcData, reply, result))
        return result;
    Dovrel::cos_7816::_KeyData key;
    const auto fill = key_provider::safeDataFill(reply, request, key, channel);
    if (fill != key_provider::Fill::Ok)
        return key_provider::fillResult(fill);

    // What can fail or wait for a key comes before this point. The buffer belongs to the card
    // object and rawApdu fills it too, so a request that ends early leaves it untouched.
    Dovrel::IBuffer& apdu = card->apdu();
    apdu.assign(header, sizeof header);
    Dovrel::ApduCase apduCase = Dovrel::ApduCase::Data;
    // Header 00 A4 04 00 with data A1 B2 gives 00 A4 04 00 02 A1 B2 in case Data; with `incLe` and
    // le 10 a final 10 follows and the case becomes DataExpect.
    if (parsed.size() > 0) {
        apdu.append(static_cast<std::uint8_t>(parsed.size()));
        apdu.append(data.data(), parsed.size());
        if (incLe) {
            apdu.append(le);
            apduCase = Dovrel::ApduCase::DataExpect;
        }
    } else if (incLe) {
        // With no data, `le` is the fifth byte. The case must say Expect, as the bytes alone do
        // not tell it from a data length.
        apdu.append(le);
        apduCase = Dovrel::ApduCase::Expect;
    } else {
        // Neither data nor `le`: the fifth byte is a zero length, and the case stays Data.
        apdu.append(std::uint8_t{0x00});
    }
    const bool secured = request.contains("safe") && request["safe"].is_object();
    Dovrel::cos_err::SW sw;
    // Without a `safe` object the key pointer is null, whatever safeDataFill left in `key`.
    card->sendApdu(sw, secured ? &key : nullptr, apduCase);
    reply["data"] = hexText(card->responseBytes(), card->responseLength());
    return cpu_fields::answer(reply, sw);
}

int apduCommand(CpuContext& context, const Json& request, Json& reply)
{
    // Holds its own references to card and channel, because the task may outlast the context when
    // the key comes from the provider.
    auto task = [card = context.typeA, channel = context.channel](const Json& req, Json& rep) {
        return structuredApdu(card, channel, req, rep);
    };
    return key_provider::runTask(request, reply, task, context.channel, key_provider::safeAsksProvider(request));
}

const Command<CpuCommand> kCommands[] = {
    {300, selectByUid},  {301, deselect},   {302, isActive}, {303, uid},    {304, activate}, {305, cardNumber},
    {306, manufacturer}, {307, cosVersion}, {308, ats},      {309, detail}, {310, rawApdu},  {311, apduCommand},
};

}  // namespace

int cpu_cos_type_a_commands::work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply)
{
    // TypeA means `cpuId` is not read, and context.typeA is the object the handlers use.
    return runCpuCommand(slots, code, request, reply, "CpuCosTypeA", kCommands, CpuChoice::TypeA);
}
