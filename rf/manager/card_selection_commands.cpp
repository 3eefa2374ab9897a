/*
 * Runs the selection commands that the memory-card groups share, on the card context each group
 * passes in. A handler reads its fields, calls the context and writes the outcome to `retval`. The
 * error code stays Ok even when no card answers; only a UID that does not parse sets another one.
 * Nothing is kept here: the selected card and its UID live in the context, so later commands see
 * what an earlier one stored.
 */
#include "rf/manager/card_selection_commands.hpp"

#include <array>
#include <string>

#include "card/compatible_card_number.hpp"
#include "codec/hex.hpp"
#include "protocol/request_fields.hpp"

namespace card_selection_commands {

namespace {

// Ten bytes is the longest UID that ISO 14443-3 defines.
constexpr std::uint32_t kMaxUid = 10;

std::string hexOf(std::span<const std::uint8_t> bytes)
{
    std::string text;
    Dovrel::bufToHex(bytes.data(), static_cast<std::int64_t>(bytes.size()), text);
    return text;
}

template <typename Value>
int doneWith(Json& reply, Value&& value)
{
    reply["retval"] = std::forward<Value>(value);
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

}  // namespace

int selectByUid(Dovrel::CardSelection& card, const Json& request, Json& reply)
{
    std::string_view text;
    if (!readString(request, "uid", text))
        return HandlerResult::Violation;
    std::array<std::uint8_t, kMaxUid> uid{};
    Dovrel::BindBuf parsed(uid.data(), kMaxUid);
    if (!Dovrel::hexToBuf(text, parsed, true, false, 0, 0, kMaxUid)) {
        setError(reply, ErrorCode::DataFormat);
        return HandlerResult::Reply;
    }
    // The parsed size is passed, not the array's, so a four-byte UID is selected as four bytes
    // without the zeros behind it.
    return doneWith(reply, card.selectByUid(uid.data(), static_cast<int>(parsed.size())));
}

int halt(Dovrel::CardSelection& card, const Json&, Json& reply)
{
    card.halt();
    setError(reply, ErrorCode::Ok);
    return HandlerResult::Reply;
}

int isSelected(Dovrel::CardSelection& card, const Json&, Json& reply)
{
    return doneWith(reply, card.selected());
}

int uid(Dovrel::CardSelection& card, const Json&, Json& reply)
{
    return doneWith(reply, hexOf(card.uid()));
}

int findCard(Dovrel::CardSelection& card, const Json&, Json& reply)
{
    Iso14443ACard found;
    const bool ok = card.findCard(found);
    // These fields are filled in even when no card was found, so `retval` decides whether they
    // count.
    reply["uid"] = hexOf({found.uid.data(), found.uidLen});
    reply["atqa"] = found.atqa;
    reply["sak"] = found.sak;
    return doneWith(reply, ok);
}

int cardNumber(Dovrel::CardSelection& card, const Json&, Json& reply)
{
    // Works from the stored card and does not search for one first.
    return doneWith(reply, compatibleCardNumberText(card.storedCard()));
}

}  // namespace card_selection_commands
