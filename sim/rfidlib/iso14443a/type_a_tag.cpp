/*
 * Packs a connected card's ATQA, SAK and optional ATS into one byte string, and maps a SAK to a
 * tag type number.
 */
#include "sim/rfidlib/iso14443a/type_a_tag.hpp"

#include <algorithm>

namespace sim::rfidlib {

namespace {

enum TagType : std::uint32_t { other = 0, mifare1k = 1, mifare4k = 2, pageTag = 3, iso14443_4 = 4 };

}  // namespace

Bytes TypeATag::information() const
{
    Bytes out(3 + (ats_ ? ats_->size() : 0));
    out[0] = atqa_[0];
    out[1] = atqa_[1];
    out[2] = sak_;
    if (ats_)
        std::copy(ats_->begin(), ats_->end(), out.begin() + 3);
    return out;
}

std::uint32_t tagTypeOf(std::uint8_t sak)
{
    // Tested before the exact matches, so a SAK with this bit never reaches the switch.
    if (sak & kSakIso14443_4Bit)
        return iso14443_4;
    switch (sak) {
        case 0x08:
            return mifare1k;
        case 0x18:
            return mifare4k;
        case 0x00:
            return pageTag;
        default:
            return other;
    }
}

}  // namespace sim::rfidlib
