/*
 * Finds, selects and talks to ISO 14443-A cards by running the steps of whichever reader family is
 * attached. Each operation first goes through prepare, which switches the protocol and yields
 * those steps, or null when they are unavailable. The open-connection flag is set by a successful
 * select or activate with rats and cleared by deselect. The finding operations close such a
 * connection before looking for a card.
 */
#include "card/rf_iso14443a.hpp"

#include <algorithm>

namespace {

// No authenticated Mifare sector.
constexpr std::uint8_t kNoSector = 0xFF;

// Compares only from start on, since the caller's vector may already hold cards of an earlier
// search. Lengths must match too, so a 4-byte UID is not taken for the start of a 7-byte one.
bool foundBefore(const std::vector<Iso14443ACard>& cards, std::size_t start, const Iso14443ACard& card)
{
    return std::any_of(cards.begin() + static_cast<std::ptrdiff_t>(start), cards.end(), [&](const Iso14443ACard& old) {
        return old.uidLen == card.uidLen && std::equal(old.uid.begin(), old.uid.begin() + old.uidLen, card.uid.begin());
    });
}

}  // namespace

RfIso14443A::RfIso14443A(std::shared_ptr<RfReader> reader) :
    reader_(std::move(reader))
{
}

Dovrel::ITypeACommands* RfIso14443A::prepare(bool finding)
{
    if (!reader_->setRfType(Dovrel::kRfIso14443A, false))
        return nullptr;
    // The authenticated sector is forgotten on every call, transmit included, not just when
    // finding.
    reader_->cardState = kNoSector;
    // deselect does its own protocol switch and does not call prepare, so the two cannot recurse.
    if (finding && active_ == 1)
        deselect();
    return typeACommands();
}

Dovrel::ITypeACommands* RfIso14443A::typeACommands() const
{
    Dovrel::IReaderFamily* family = reader_->family();
    return family != nullptr ? family->typeA() : nullptr;
}

// Returns -1 when the steps are unavailable and 0 when no card answers the request. New cards are
// appended, and a maxCount of 0 or less sets no limit.
int RfIso14443A::findCards(std::vector<Iso14443ACard>& cards, int maxCount)
{
    Dovrel::ITypeACommands* steps = prepare(true);
    if (steps == nullptr)
        return -1;
    Iso14443ACard first;
    if (!steps->request(false, first))
        return 0;
    const std::size_t start = cards.size();
    int found = 0;
    for (;;) {
        Iso14443ACard card;
        card.atqa = first.atqa;
        if (!steps->anticollision(card))
            break;
        // A card that answers again did not halt: without this the search would never end.
        if (foundBefore(cards, start, card))
            break;
        cards.push_back(card);
        ++found;
        // Overwritten for each card, so after the search it belongs to the last one added.
        std::copy_n(card.uid.begin(), 4, currentUid4_.begin());
        // Halting the card lets the next anticollision find the next one.
        if (!steps->halt() || (maxCount > 0 && found >= maxCount))
            break;
    }
    return found;
}

bool RfIso14443A::select(const std::uint8_t* uid, int uidLen, bool rats, Dovrel::IBuffer& ats)
{
    Dovrel::ITypeACommands* steps = prepare(true);
    if (steps == nullptr)
        return false;
    const auto levels = Dovrel::cascadeLevels(uid, uidLen);
    if (!levels)
        return false;
    // Set before the attempt because the step takes it as an argument; a failed select therefore
    // still changes it.
    currentUid4_ = levels->level[0];
    if (!steps->select(*levels, rats, ats, currentUid4_))
        return false;
    if (rats)
        active_ = 1;
    return true;
}

bool RfIso14443A::activate(Iso14443ACard& card, bool rats, Dovrel::IBuffer& ats)
{
    // Cleared first and filled only at the end, so a failure leaves the caller an empty card.
    card = {};
    Dovrel::ITypeACommands* steps = prepare(true);
    if (steps == nullptr)
        return false;
    Iso14443ACard found;
    if (!steps->request(true, found) || !steps->anticollision(found))
        return false;
    std::copy_n(found.uid.begin(), 4, currentUid4_.begin());
    if (rats) {
        if (!steps->rats(found, ats))
            return false;
        active_ = 1;
    } else if (!steps->selectFound(found)) {
        return false;
    }
    card = found;
    return true;
}

bool RfIso14443A::transmit(const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response)
{
    // Passing false keeps an open connection up; true would deselect the very card the frame is
    // meant for.
    Dovrel::ITypeACommands* steps = prepare(false);
    return steps != nullptr && steps->transmit(frame, len, response);
}

void RfIso14443A::deselect()
{
    // Cleared before the switch, so active() reports 0 even if the reader cannot be reached.
    active_ = 0;
    reader_->cardState = kNoSector;
    if (!reader_->setRfType(Dovrel::kRfIso14443A, false))
        return;
    if (Dovrel::ITypeACommands* steps = typeACommands())
        steps->deselect();
}
