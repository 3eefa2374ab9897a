/*
 * Walks a SELECT response as tag-length-value elements with one-byte lengths and copies what it
 * recognises into Fci. parseFci handles the outer level and passes the A5 value to
 * parseProprietary; both check that an element fits in the bytes left before they read its value.
 * Fields found before a scan stops remain set.
 */
#include "cpucard/fci.hpp"

#include <algorithm>

namespace Dovrel::cos_7816 {

namespace {

// A value longer than its area is cut and the cut length returned, so a 20-byte DF name is stored
// as 16 bytes.
template <std::size_t N>
std::uint8_t keep(const std::uint8_t* value, std::uint32_t length, std::array<std::uint8_t, N>& area)
{
    const auto kept = static_cast<std::uint8_t>(std::min<std::uint32_t>(length, N));
    std::copy_n(value, kept, area.begin());
    return kept;
}

void parseProprietary(const std::uint8_t* v, std::uint32_t length, Fci& fci)
{
    std::uint32_t at = 0;
    while (at + 2 <= length) {
        const std::uint8_t tag = v[at];
        if (tag == 0x88 && at + 2 + v[at + 1] <= length) {
            if (v[at + 1] > 0) {
                fci.hasSfi = true;
                fci.sfi = v[at + 2];
            }
            at += 2u + v[at + 1];
            continue;
        }
        // Known two-byte tags are matched before the generic skip, which could take the second tag
        // byte for a length: 9F 08 01 20 must give version 20, not a jump of 10 bytes.
        const bool twoByteKnown = at + 3 <= length && ((tag == 0x9F && (v[at + 1] == 0x08 || v[at + 1] == 0x0C)) ||
                                                       (tag == 0xBF && v[at + 1] == 0x0C));
        if (twoByteKnown && at + 3 + v[at + 2] <= length) {
            const std::uint8_t* value = v + at + 3;
            const std::uint8_t size = v[at + 2];
            if (v[at + 1] == 0x08) {
                fci.hasVersion = size > 0;
                fci.version = size > 0 ? value[0] : 0;
            } else {
                fci.hasIssuerData = true;
                fci.issuerDataLength = keep(value, size, fci.issuerData);
            }
            at += 3u + size;
            continue;
        }
        // Anything else is skipped: a one-byte tag with its length, or else a two-byte tag.
        if (at + 2 + v[at + 1] <= length)
            at += 2u + v[at + 1];
        else if (at + 3 <= length && at + 3 + v[at + 2] <= length)
            at += 3u + v[at + 2];
        else
            return;
    }
}

}  // namespace

void parseFci(const std::uint8_t* data, std::uint32_t length, Fci& fci)
{
    fci = Fci{};
    if (length < 2 || data[0] != 0x6F)
        return;
    // Starts behind 6F and its length byte; the scan is bounded by `length`.
    std::uint32_t at = 2;
    while (at + 2 <= length) {
        const std::uint8_t tag = data[at];
        const std::uint8_t size = data[at + 1];
        if ((tag != 0x84 && tag != 0xA5) || at + 2 + size > length)
            return;
        const std::uint8_t* value = data + at + 2;
        if (tag == 0x84) {
            fci.hasDfName = true;
            fci.dfNameLength = keep(value, size, fci.dfName);
        } else {
            fci.hasProprietary = true;
            fci.proprietaryLength = keep(value, size, fci.proprietary);
            parseProprietary(value, size, fci);
        }
        at += 2u + size;
    }
}

}  // namespace Dovrel::cos_7816
