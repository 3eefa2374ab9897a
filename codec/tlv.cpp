/*
 * Converts between the bytes of a tag's TLV area and a list of records, leaving the values
 * uninterpreted. Parsing moves one offset forward block by block and folds a run of NULL bytes
 * into a single record; building writes that record's value back as it stands, so padding keeps
 * its length. Both directions stop at a terminator, and what follows it is neither read nor
 * written.
 */
#include "codec/tlv.hpp"

#include <algorithm>

namespace Dovrel {

namespace {

constexpr std::uint8_t kLongLength = 0xFF;

bool appendRecord(const TlvRecord& record, IBuffer& out)
{
    const std::size_t length = record.value.size();
    if (record.type == TlvType::Null) {
        // The value stands for the run of NULL bytes; anything else would corrupt the area.
        if (std::any_of(record.value.begin(), record.value.end(), [](char c) { return c != 0; }))
            return false;
        // No type or length byte is added: three zero bytes in the value are three NULL blocks,
        // and an empty value writes nothing.
        return out.append(record.value);
    }
    if (record.type == TlvType::Terminator)
        return out.append(TlvType::Terminator);
    if (length > kMaxTlvValue)
        return false;
    if (!out.append(record.type))
        return false;
    // 0xFF in the length byte announces the long form, so 254 is the longest short length and 255
    // is written as FF 00 FF.
    if (length < kLongLength) {
        if (!out.append(static_cast<std::uint8_t>(length)))
            return false;
    } else {
        const std::uint8_t field[] = {kLongLength, static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length)};
        if (!out.append(field, sizeof field))
            return false;
    }
    return out.append(record.value);
}

}  // namespace

bool parseTlv(const std::uint8_t* bytes, std::uint32_t len, std::vector<TlvRecord>& records, bool strict)
{
    records.clear();
    if (bytes == nullptr)
        return len == 0 || !strict;
    std::uint32_t p = 0;
    while (p < len) {
        const std::uint32_t left = len - p;
        const std::uint8_t type = bytes[p];
        if (type == TlvType::Null) {
            std::uint32_t end = p;
            while (end < len && bytes[end] == TlvType::Null)
                ++end;
            records.push_back({type, std::string(end - p, '\0')});
            p = end;
            continue;
        }
        if (type == TlvType::Terminator) {
            records.push_back({type, {}});
            return true;
        }
        if (left < 2)
            return !strict;
        std::uint32_t length;
        std::uint32_t header;
        if (bytes[p + 1] == kLongLength) {
            if (left < 4)
                return !strict;
            length = std::uint32_t{bytes[p + 2]} << 8 | bytes[p + 3];
            header = 4;
        } else {
            length = bytes[p + 1];
            header = 2;
        }
        // The checks above ensure that `left` covers the header, so the subtraction cannot wrap
        // and `p` never passes `len`.
        if (length > left - header)
            return !strict;
        const auto* value = reinterpret_cast<const char*>(bytes + p + header);
        records.push_back({type, std::string(value, length)});
        p += header + length;
    }
    // The area ended on a block boundary without a terminator, which even `strict` accepts.
    return true;
}

bool buildTlv(const std::vector<TlvRecord>& records, IBuffer& out)
{
    const std::uint32_t start = out.size();
    for (const auto& record : records) {
        if (!appendRecord(record, out)) {
            out.resize(start);
            return false;
        }
        if (record.type == TlvType::Terminator)
            break;
    }
    return true;
}

}  // namespace Dovrel
