// What kind of card lies on a PC/SC contactless reader, from its ATR: a storage card named by the ATR's
// PC/SC application identifier (Mifare Classic, Ultralight and NTAG), or an ISO 14443-4 card. The reader
// does not pass on the card's ATQA and SAK: they are the ones of the card kind named.
#pragma once

#include <cstdint>
#include <span>

namespace Dovrel {

enum class PcscCardKind : std::uint8_t {
    MifareClassic,
    PageTag,
    Iso14443_4,
    // A storage card of another name: no memory commands are known for it.
    OtherStorage,
};

struct PcscCardIdentity {
    PcscCardKind kind = PcscCardKind::OtherStorage;
    std::uint16_t atqa = 0;  // first byte on the air in the low half
    std::uint8_t sak = 0;
};

// uidLength picks the ATQA of cards whose kind does not fix one.
PcscCardIdentity identifyCard(std::span<const std::uint8_t> atr, std::uint32_t uidLength);

}  // namespace Dovrel
