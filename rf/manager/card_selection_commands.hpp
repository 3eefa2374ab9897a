// The commands every memory-card group (Mifare Classic 201..206, page tags 1100..1105) has for the card it
// works on: select by UID, release, whether one is selected, its UID, find one, and its compatible card
// number. Each returns a HandlerResult.
#pragma once

#include "card/card_selection.hpp"
#include "protocol/envelope.hpp"

namespace card_selection_commands {

// `uid`: hex, at most 10 bytes (error 105 otherwise); `retval`: whether the card answered.
int selectByUid(Dovrel::CardSelection& card, const Json& request, Json& reply);
int halt(Dovrel::CardSelection& card, const Json& request, Json& reply);
// `retval`: whether a card is selected.
int isSelected(Dovrel::CardSelection& card, const Json& request, Json& reply);
// `retval`: the stored UID as hex.
int uid(Dovrel::CardSelection& card, const Json& request, Json& reply);
// `retval`, `uid`, `atqa`, `sak` of the first card the wake-up found.
int findCard(Dovrel::CardSelection& card, const Json& request, Json& reply);
// `retval`: the compatible card number of the stored UID, ten digits.
int cardNumber(Dovrel::CardSelection& card, const Json& request, Json& reply);

// One of the commands above in the table of a group whose card context is Card.
template <class Card, int (*Command)(Dovrel::CardSelection&, const Json&, Json&)>
int on(Card& card, const Json& request, Json& reply)
{
    return Command(card, request, reply);
}

}  // namespace card_selection_commands
