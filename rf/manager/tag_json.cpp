/*
 * Turns the records of a poll into the JSON list under retval. The rf_type of an entry decides
 * which other keys it has, so whoever reads the list must look at that first.
 */
#include "rf/manager/tag_json.hpp"

#include <string>

#include "codec/hex.hpp"
#include "reader/family/rf_protocol.hpp"

namespace {

std::string hexOf(const std::uint8_t* bytes, std::int64_t count)
{
    std::string text;
    Dovrel::bufToHex(bytes, count, text);
    return text;
}

}  // namespace

void tagsToJson(Json& message, const std::vector<TagRecord>& tags)
{
    Json list = Json::array();
    for (const TagRecord& tag : tags) {
        Json entry = {{"rf_type", tag.rf_type}};
        switch (tag.rf_type) {
            case Dovrel::kRfIso14443A:
                // The length comes from the record here, as type A UIDs vary; the other kinds use
                // fixed counts.
                entry["uid"] = hexOf(tag.uid.data(), tag.uidLen);
                entry["atqa"] = tag.atqa;
                entry["sak"] = tag.sak;
                break;
            case Dovrel::kRfIso14443B:
                entry["uid"] = hexOf(tag.uid.data(), 4);
                entry["application"] = hexOf(tag.application.data(), 4);
                entry["protocol"] = hexOf(tag.protocol.data(), 3);
                break;
            case Dovrel::kRfIso15693:
                entry["uid"] = hexOf(tag.uid.data(), 8);
                entry["dsfid"] = tag.dsfid;
                break;
            default:
                // An unlisted type still yields an entry with rf_type alone, so list and records
                // keep the same length.
                break;
        }
        list.push_back(std::move(entry));
    }
    message["retval"] = std::move(list);
}
