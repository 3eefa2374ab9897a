/*
 * Converts between NDEF message bytes and record structures. Parsing walks one position through
 * the bytes, and each record read leaves it on the first byte of the next. Serializing takes one
 * record per call and appends to what the buffer already holds, so a message is built by calling
 * it for the records in order; the begin and end flags are written as the caller set them.
 */
#include "codec/ndef.hpp"

namespace Dovrel {

namespace {

constexpr std::uint32_t kShortPayloadLimit = 256;
constexpr std::size_t kMaxFieldLength = 0xFF;

std::uint8_t byteAt(std::string_view bytes, std::size_t pos)
{
    return static_cast<std::uint8_t>(bytes[pos]);
}

// Reads one record at `p`; false when a length runs past the end.
bool readRecord(std::string_view bytes, std::size_t& p, NdefRecord& record)
{
    const std::size_t total = bytes.size();
    // The caller's loop leaves at least three bytes from `p`, so the header, type length and a
    // short payload length are read unchecked.
    record.header = byteAt(bytes, p);
    const std::size_t typeLength = byteAt(bytes, p + 1);
    std::uint64_t payloadLength;
    if (record.header & NdefFlag::SR) {
        payloadLength = byteAt(bytes, p + 2);
        p += 3;
    } else {
        if (p + 6 > total)
            return false;
        payloadLength = std::uint64_t{byteAt(bytes, p + 2)} << 24 | std::uint64_t{byteAt(bytes, p + 3)} << 16 |
                        std::uint64_t{byteAt(bytes, p + 4)} << 8 | byteAt(bytes, p + 5);
        p += 6;
    }
    std::size_t idLength = 0;
    if (record.header & NdefFlag::IL) {
        if (p >= total)
            return false;
        idLength = byteAt(bytes, p);
        p += 1;
    }
    // `p` is at most `total` here, so the subtraction cannot wrap, and the 64-bit sum cannot
    // overflow even with a payload length of 0xFFFFFFFF.
    if (std::uint64_t{typeLength} + idLength + payloadLength > total - p)
        return false;
    record.type.assign(bytes.substr(p, typeLength));
    p += typeLength;
    record.id.assign(bytes.substr(p, idLength));
    p += idLength;
    record.payload.assign(bytes.substr(p, static_cast<std::size_t>(payloadLength)));
    p += static_cast<std::size_t>(payloadLength);
    return true;
}

}  // namespace

bool parseNdef(std::string_view bytes, std::vector<NdefRecord>& records, bool strict)
{
    records.clear();
    std::size_t p = 0;
    while (bytes.size() - p > 2) {
        NdefRecord record;
        if (!readRecord(bytes, p, record))
            return !strict;
        records.push_back(std::move(record));
        // Without `strict` the end flag is ignored and reading goes on; with it, bytes after that
        // record make the result false.
        if (strict && (records.back().header & NdefFlag::ME))
            break;
    }
    return !strict || p == bytes.size();
}

bool serializeRecord(const NdefRecord& record, IBuffer& out)
{
    const bool il = (record.header & NdefFlag::IL) != 0;
    if (record.type.size() > kMaxFieldLength || (il && record.id.size() > kMaxFieldLength) ||
        record.payload.size() > 0xFFFFFFFFu)
        return false;
    const auto payloadLength = static_cast<std::uint32_t>(record.payload.size());
    const bool sr = payloadLength < kShortPayloadLimit;
    std::string head;
    // SR follows the real payload size, whatever the header says: 255 bytes give the one-byte
    // length FF, 256 clear SR and give 00 00 01 00.
    head.push_back(static_cast<char>(sr ? (record.header | NdefFlag::SR) : (record.header & ~NdefFlag::SR)));
    head.push_back(static_cast<char>(record.type.size()));
    if (sr) {
        head.push_back(static_cast<char>(payloadLength));
    } else {
        for (int shift = 24; shift >= 0; shift -= 8)
            head.push_back(static_cast<char>(payloadLength >> shift));
    }
    if (il)
        head.push_back(static_cast<char>(record.id.size()));
    const std::uint32_t start = out.size();
    if (out.append(head) && out.append(record.type) && (!il || out.append(record.id)) && out.append(record.payload))
        return true;
    out.resize(start);
    return false;
}

}  // namespace Dovrel
