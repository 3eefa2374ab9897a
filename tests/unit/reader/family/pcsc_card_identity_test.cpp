// What the ATR of a card on a PC/SC contactless reader says the card is.
#include "reader/family/pcsc/pcsc_card_identity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Dovrel::PcscCardKind;

// A storage card's ATR: the PC/SC application identifier with standard 03 and the card name.
std::vector<std::uint8_t> storageAtr(std::uint8_t nameHigh, std::uint8_t nameLow)
{
    return {0x3B, 0x8F, 0x80, 0x01,     0x80,    0x4F, 0x0C, 0xA0, 0x00, 0x00,
            0x03, 0x06, 0x03, nameHigh, nameLow, 0x00, 0x00, 0x00, 0x00, 0x6A};
}

TEST(PcscCardIdentity, TheAtrNamesTheCardAndItsAtqaAndSak)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> atr;
        std::uint32_t uidLength;
        PcscCardKind kind;
        std::uint16_t atqa;
        std::uint8_t sak;
    };
    const Case cases[] = {
        {"Mifare Classic 1K", storageAtr(0x00, 0x01), 4, PcscCardKind::MifareClassic, 0x0004, 0x08},
        {"Mifare Classic 4K", storageAtr(0x00, 0x02), 4, PcscCardKind::MifareClassic, 0x0002, 0x18},
        {"Mifare Mini", storageAtr(0x00, 0x26), 4, PcscCardKind::MifareClassic, 0x0004, 0x09},
        {"Ultralight and NTAG", storageAtr(0x00, 0x03), 7, PcscCardKind::PageTag, 0x0044, 0x00},
        {"Ultralight C", storageAtr(0x00, 0x3A), 7, PcscCardKind::PageTag, 0x0044, 0x00},
        {"another storage card", storageAtr(0x00, 0x30), 7, PcscCardKind::OtherStorage, 0x0044, 0x00},
        // ISO 14443-4: the ATS's historical bytes in the ATR; the ATQA by the UID's size.
        {"ISO 14443-4, 4-byte UID",
         {0x3B, 0x85, 0x80, 0x01, 0x80, 0x73, 0xC8, 0x21, 0x10, 0x0E},
         4,
         PcscCardKind::Iso14443_4,
         0x0004,
         0x20},
        {"ISO 14443-4, 7-byte UID", {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}, 7, PcscCardKind::Iso14443_4, 0x0044, 0x20},
        {"ISO 14443-4, 10-byte UID", {0x3B, 0x80, 0x80, 0x01, 0x01}, 10, PcscCardKind::Iso14443_4, 0x0084, 0x20},
        // The storage prefix past the ATR's end is not a storage card.
        {"cut short", {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0}, 4, PcscCardKind::Iso14443_4, 0x0004, 0x20},
        {"empty", {}, 4, PcscCardKind::Iso14443_4, 0x0004, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Dovrel::PcscCardIdentity identity = Dovrel::identifyCard(c.atr, c.uidLength);
        EXPECT_EQ(identity.kind, c.kind);
        EXPECT_EQ(identity.atqa, c.atqa);
        EXPECT_EQ(identity.sak, c.sak);
    }
}

}  // namespace
