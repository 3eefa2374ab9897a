/*
 * Builds a number from the end of a card's UID and formats it as text of fixed width.
 */
#include "card/compatible_card_number.hpp"

#include <cstdio>

std::uint32_t compatibleCardNumber(const Iso14443ACard& card)
{
    if (card.uidLen < 4 || card.uidLen > card.uid.size())
        return 0;
    // A 7-byte UID gives its bytes 3 to 6; 04 A1 B2 C3 becomes 0xC3B2A104.
    const std::uint8_t* last = card.uid.data() + card.uidLen - 4;
    return std::uint32_t{last[0]} | std::uint32_t{last[1]} << 8 | std::uint32_t{last[2]} << 16 |
           std::uint32_t{last[3]} << 24;
}

std::string compatibleCardNumberText(const Iso14443ACard& card)
{
    char text[11];
    std::snprintf(text, sizeof text, "%010u", compatibleCardNumber(card));
    return text;
}
