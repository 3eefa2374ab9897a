#include "reader/family/pcsc/pcsc_card_identity.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace Dovrel {

namespace {

// The historical bytes of a storage card: category 80, then the application identifier 4F 0C with
// the PC/SC RID, the standard byte and the two-byte card name.
constexpr std::array<std::uint8_t, 8> kStorageCardPrefix{0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06};
constexpr std::size_t kCardNameAt = kStorageCardPrefix.size() + 1;

struct NamedCard {
    std::uint16_t name;
    PcscCardIdentity identity;
};

constexpr std::array kNamedCards{
    NamedCard{0x0001, {PcscCardKind::MifareClassic, 0x0004, 0x08}},  // Mifare Classic 1K
    NamedCard{0x0002, {PcscCardKind::MifareClassic, 0x0002, 0x18}},  // Mifare Classic 4K
    NamedCard{0x0026, {PcscCardKind::MifareClassic, 0x0004, 0x09}},  // Mifare Mini
    NamedCard{0x0036, {PcscCardKind::MifareClassic, 0x0004, 0x08}},  // Mifare Plus 2K in its Classic level
    NamedCard{0x0037, {PcscCardKind::MifareClassic, 0x0002, 0x18}},  // Mifare Plus 4K in its Classic level
    NamedCard{0x0003, {PcscCardKind::PageTag, 0x0044, 0x00}},        // Ultralight, and the NTAG family
    NamedCard{0x003A, {PcscCardKind::PageTag, 0x0044, 0x00}},        // Ultralight C
};

constexpr std::uint8_t kIso14443_4Sak = 0x20;

// The ATQA's UID-size bits: single, double or triple size.
std::uint16_t atqaForUid(std::uint32_t uidLength)
{
    return uidLength >= 10 ? 0x0084 : uidLength >= 7 ? 0x0044 : 0x0004;
}

// The historical bytes, found by walking the interface bytes; nullopt for a malformed ATR.
std::optional<std::span<const std::uint8_t>> historicalBytes(std::span<const std::uint8_t> atr)
{
    if (atr.size() < 2)
        return std::nullopt;
    const std::size_t count = atr[1] & 0x0F;
    std::uint8_t present = atr[1] >> 4;
    std::size_t at = 2;
    for (;;) {
        at += static_cast<std::size_t>((present & 1) + ((present >> 1) & 1) + ((present >> 2) & 1));
        if ((present & 8) == 0)
            break;
        if (at >= atr.size())
            return std::nullopt;
        present = atr[at++] >> 4;
    }
    if (at + count > atr.size())
        return std::nullopt;
    return atr.subspan(at, count);
}

}  // namespace

PcscCardIdentity identifyCard(std::span<const std::uint8_t> atr, std::uint32_t uidLength)
{
    const auto historical = historicalBytes(atr);
    const bool storage = historical && historical->size() >= kCardNameAt + 2 &&
                         std::equal(kStorageCardPrefix.begin(), kStorageCardPrefix.end(), historical->begin());
    if (!storage)
        return {PcscCardKind::Iso14443_4, atqaForUid(uidLength), kIso14443_4Sak};
    const auto name = static_cast<std::uint16_t>(((*historical)[kCardNameAt] << 8) | (*historical)[kCardNameAt + 1]);
    const auto known = std::find_if(kNamedCards.begin(), kNamedCards.end(),
                                    [name](const NamedCard& card) { return card.name == name; });
    if (known != kNamedCards.end())
        return known->identity;
    return {PcscCardKind::OtherStorage, atqaForUid(uidLength), 0};
}

}  // namespace Dovrel
