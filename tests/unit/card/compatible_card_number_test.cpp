// The compatible card number: the last four UID bytes, little-endian, ten decimal digits.
#include <gtest/gtest.h>

#include <algorithm>

#include "card/compatible_card_number.hpp"

namespace {

// The copy checks no bounds, so uid must fit the card's array; ten bytes is the longest used here.
Iso14443ACard cardWith(std::initializer_list<std::uint8_t> uid)
{
    Iso14443ACard card;
    std::copy(uid.begin(), uid.end(), card.uid.begin());
    card.uidLen = static_cast<std::uint32_t>(uid.size());
    return card;
}

TEST(CompatibleCardNumber, LastFourUidBytesLittleEndian)
{
    struct Case {
        Iso14443ACard card;
        std::uint32_t number;
        const char* text;
    };
    // The 7-byte UID ends in C3 D4 E5 F6, which reads as 0xF6E5D4C3, or 4142257347; its first
    // three bytes play no part. Small numbers are padded with zeros to ten digits, and a card
    // without a UID gives zero.
    const Case cases[] = {
        {cardWith({0x01, 0x02, 0x03, 0x04}), 0x04030201, "0067305985"},
        {cardWith({0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}), 0xF6E5D4C3, "4142257347"},
        {cardWith({1, 2, 3, 4, 5, 6, 0x07, 0x00, 0x00, 0x00}), 0x00000007, "0000000007"},
        {Iso14443ACard{}, 0, "0000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compatibleCardNumber(c.card), c.number);
        EXPECT_EQ(compatibleCardNumberText(c.card), c.text);
    }
}

}  // namespace
