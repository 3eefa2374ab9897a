/*
 * Turns the cards found by type A and type B activation into one common record, compares such
 * records and lists them as JSON. The rf_type set by the factories decides later which fields
 * tagsToJson writes, so it has to match the fields that were filled.
 */
#include "reader/manager/tag_record.hpp"

#include <algorithm>
#include <string>

#include "codec/hex.hpp"

namespace {

constexpr std::uint8_t kTypeA = 1;
constexpr std::uint8_t kTypeB = 2;
constexpr std::uint8_t kVicinity = 4;

std::string hexOf(const std::uint8_t* bytes, std::int64_t count) {
    std::string text;
    Dovrel::bufToHex(bytes, count, text);
    return text;
}

}  // namespace

TagRecord TagRecord::fromTypeA(const Iso14443ACard& card) {
    TagRecord tag;
    tag.rf_type = kTypeA;
    // Limits the copy to the room in tag.uid, and uidLen takes the limited value so that later
    // readers stay within the array.
    const std::uint32_t length = std::min<std::uint32_t>(card.uidLen, tag.uid.size());
    std::copy_n(card.uid.begin(), length, tag.uid.begin());
    tag.uidLen = static_cast<std::int32_t>(length);
    tag.atqa = card.atqa;
    tag.sak = card.sak;
    return tag;
}

TagRecord TagRecord::fromTypeB(const Iso14443BCard& card) {
    TagRecord tag;
    tag.rf_type = kTypeB;
    std::copy(card.pupi.begin(), card.pupi.end(), tag.uid.begin());
    tag.uidLen = static_cast<std::int32_t>(card.pupi.size());
    tag.application = card.application;
    tag.protocol = card.protocol;
    return tag;
}

// Identity rests on protocol, UID length and UID bytes; a changed ATQA or SAK still counts as the
// same tag. Equal lengths are checked before the bytes.
bool sameTag(const TagRecord& a, const TagRecord& b) {
    return a.rf_type == b.rf_type && a.uidLen == b.uidLen &&
           std::equal(a.uid.begin(), a.uid.begin() + a.uidLen, b.uid.begin());
}

void tagsToJson(Json& message, const std::vector<TagRecord>& tags) {
    Json list = Json::array();
    for (const TagRecord& tag : tags) {
        Json entry = {{"rf_type", tag.rf_type}};
        switch (tag.rf_type) {
        case kTypeA:
            entry["uid"] = hexOf(tag.uid.data(), tag.uidLen);
            entry["atqa"] = tag.atqa;
            entry["sak"] = tag.sak;
            break;
        case kTypeB:
            entry["uid"] = hexOf(tag.uid.data(), 4);
            entry["application"] = hexOf(tag.application.data(), 4);
            entry["protocol"] = hexOf(tag.protocol.data(), 3);
            break;
        case kVicinity:
            entry["uid"] = hexOf(tag.uid.data(), 8);
            entry["dsfid"] = tag.dsfid;
            break;
        // An unknown type is still listed, with rf_type alone.
        default:
            break;
        }
        list.push_back(std::move(entry));
    }
    // Replaces an earlier retval; no tags give an empty array.
    message["retval"] = std::move(list);
}
