/*
 * Brings three kinds of card into one record form and compares such records. Fields that a kind
 * does not have keep their zero defaults, and uidLen says how many bytes of uid count.
 */
#include "rf/manager/tag_record.hpp"

#include <algorithm>

#include "reader/family/rf_protocol.hpp"

TagRecord TagRecord::fromTypeA(const Iso14443ACard& card)
{
    TagRecord tag;
    tag.rf_type = Dovrel::kRfIso14443A;
    // Capped at the 10 bytes of uid: a reported length of 12 copies 10 and stores 10, so uidLen
    // never points past the array.
    const std::uint32_t length = std::min<std::uint32_t>(card.uidLen, tag.uid.size());
    std::copy_n(card.uid.begin(), length, tag.uid.begin());
    tag.uidLen = static_cast<std::int32_t>(length);
    tag.atqa = card.atqa;
    tag.sak = card.sak;
    return tag;
}

TagRecord TagRecord::fromTypeB(const Iso14443BCard& card)
{
    TagRecord tag;
    tag.rf_type = Dovrel::kRfIso14443B;
    std::copy(card.pupi.begin(), card.pupi.end(), tag.uid.begin());
    tag.uidLen = static_cast<std::int32_t>(card.pupi.size());
    tag.application = card.application;
    tag.protocol = card.protocol;
    return tag;
}

TagRecord TagRecord::fromIso15693(const Dovrel::Iso15693Tag& card)
{
    TagRecord tag;
    tag.rf_type = Dovrel::kRfIso15693;
    std::copy(card.uid.begin(), card.uid.end(), tag.uid.begin());
    tag.uidLen = static_cast<std::int32_t>(card.uid.size());
    tag.dsfid = card.dsfid;
    return tag;
}

bool sameTag(const TagRecord& a, const TagRecord& b)
{
    // The lengths are compared before the bytes, so a.uidLen is valid for both.
    return a.rf_type == b.rf_type && a.uidLen == b.uidLen &&
           std::equal(a.uid.begin(), a.uid.begin() + a.uidLen, b.uid.begin());
}
