/*
 * Finds the ISO 15693 tags in a field by working through a queue of UID masks. Each mask becomes
 * one request, and the answers of its slots either add a tag or, on a collision, queue longer
 * masks. The search ends when the queue is empty. VicinityInventory wraps this search as an
 * inventory list entry and turns its results into reports.
 */
#include "sim/rfidlib/iso15693/vicinity_inventory.hpp"

#include <algorithm>
#include <deque>

#include "sim/vicinity/codes.hpp"
#include "sim/vicinity/crc.hpp"

namespace sim::rfidlib {

namespace {

using namespace sim::iso15693;

constexpr std::size_t kInventoryAnswer = 1 + 1 + 8 + 2;  // flags, DSFID, UID, CRC
constexpr int kSlots = 16;

struct Mask {
    int bits;
    std::uint64_t value;
};

Bytes inventoryRequest(std::optional<std::uint8_t> afi, bool slots16, const Mask& mask)
{
    std::uint8_t flags = kFlagDataRate | kFlagInventory;
    if (afi)
        flags |= kFlagAfi;
    if (!slots16)
        flags |= kFlagOneSlot;
    Bytes frame{flags, command::inventory};
    if (afi)
        frame.push_back(*afi);
    frame.push_back(static_cast<std::uint8_t>(mask.bits));
    // The mask travels in whole bytes, lowest first: 12 bits take (12 + 7) / 8 = 2 bytes, and 0
    // bits take none.
    for (int i = 0; i < (mask.bits + 7) / 8; ++i)
        frame.push_back(static_cast<std::uint8_t>(mask.value >> (8 * i)));
    appendCrc(frame);
    return frame;
}

// A well-formed answer, or nullopt for noise (which the reader takes as a collision).
std::optional<VicinityTagFound> parseAnswer(const Bytes& frame)
{
    if (frame.size() != kInventoryAnswer || !crcValid(frame) || frame[0] != 0)
        return std::nullopt;
    VicinityTagFound tag{frame[1], {}};
    std::copy_n(frame.begin() + 2, 8, tag.uid.begin());
    return tag;
}

}  // namespace

std::vector<VicinityTagFound> vicinityInventory(Field& field, std::optional<std::uint8_t> afi, bool slots16)
{
    std::vector<VicinityTagFound> found;
    // The empty mask matches every tag, so the first request addresses the whole field.
    std::deque<Mask> masks{{0, 0}};
    const int slots = slots16 ? kSlots : 1;
    // With 16 slots the four UID bits above the mask pick the slot, so a 60-bit mask already
    // covers all 64 bits.
    const int longest = slots16 ? 60 : 64;
    while (!masks.empty()) {
        const Mask mask = masks.front();
        masks.pop_front();
        const Bytes request = inventoryRequest(afi, slots16, mask);
        for (int slot = 0; slot < slots; ++slot) {
            // The request itself opens slot 0; the later slots are stepped through without sending
            // it again.
            const auto answer = slot == 0 ? field.vicinityRequest(request) : field.vicinityNextSlot();
            if (answer.kind == Field::VicinityAnswer::Kind::silent)
                continue;
            const auto tag = answer.kind == Field::VicinityAnswer::Kind::one ? parseAnswer(answer.frame) : std::nullopt;
            if (tag) {
                // A tag that answers under more than one mask is kept once, by its UID.
                const bool known = std::any_of(found.begin(), found.end(), [&](auto& t) { return t.uid == tag->uid; });
                if (!known)
                    found.push_back(*tag);
                continue;
            }
            // A collision: the tags of this slot are asked again with the slot's bits added to the mask,
            // or, without slots, with one more mask bit either way.
            if (slots16 && mask.bits + 4 <= longest) {
                // A collision in slot 5 under the 4-bit mask 0x3 queues the 8-bit mask 0x53. The
                // cast comes before the shift because the shift can reach 56 bits, too far for an
                // int.
                masks.push_back({mask.bits + 4, mask.value | static_cast<std::uint64_t>(slot) << mask.bits});
            } else if (!slots16 && mask.bits + 1 <= longest) {
                // The 2-bit mask 01 becomes the 3-bit masks 001 and 101, which split the colliding
                // tags by their next UID bit.
                masks.push_back({mask.bits + 1, mask.value});
                masks.push_back({mask.bits + 1, mask.value | 1ULL << mask.bits});
            }
        }
    }
    return found;
}

VicinityInventory::VicinityInventory(int afi, bool slots16) :
    slots16_(slots16)
{
    if (afi >= 0)
        afi_ = static_cast<std::uint8_t>(afi);
}

void VicinityInventory::run(Reader& reader, std::uint8_t, std::vector<Report>& found)
{
    for (const auto& tag : vicinityInventory(reader.field(), afi_, slots16_)) {
        Report report;
        report.aip = RFIDLIB_AIP_ISO15693;
        report.tagType = 1;
        report.data.push_back(tag.dsfid);
        // ISO15693_ParseTagDataReport relies on this layout: DSFID first, then the 8 UID bytes.
        report.data.insert(report.data.end(), tag.uid.begin(), tag.uid.end());
        found.push_back(std::move(report));
    }
}

std::string VicinityInventory::describe() const
{
    return std::string("iso15693 afi=") + (afi_ ? std::to_string(*afi_) : "none") + " slots=" + (slots16_ ? "16" : "1");
}

}  // namespace sim::rfidlib
