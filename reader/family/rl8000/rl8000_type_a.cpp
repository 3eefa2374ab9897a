// ISO 14443-A on the RL8000: the library's inventory and its connects stand in for the air steps.
#include "reader/family/rl8000/rl8000_family.hpp"

namespace Dovrel {

bool Rl8000Family::request(bool, Iso14443ACard&)
{
    // The old cards and the index go together, so anticollision cannot hand out a card from an
    // earlier inventory.
    found_.clear();
    next_ = 0;
    return typeA_.inventory(found_) > 0;
}

bool Rl8000Family::anticollision(Iso14443ACard& card)
{
    // After an inventory of two cards the third call returns false, and so does every later one
    // until request runs again.
    if (next_ >= found_.size())
        return false;
    card = found_[next_++];
    return true;
}

bool Rl8000Family::halt()
{
    return true;
}

bool Rl8000Family::rats(Iso14443ACard& card, IBuffer& ats)
{
    return typeA_.connectWithAts(card.uid.data(), static_cast<int>(card.uidLen), &ats);
}

bool Rl8000Family::selectFound(const Iso14443ACard& card)
{
    return typeA_.connectMifare(card.uid.data());
}

bool Rl8000Family::select(const CascadeLevels& levels, bool withRats, IBuffer& ats, LevelBytes&)
{
    // Without RATS the card is connected for Mifare Classic commands and ats is not touched. The
    // last parameter, the current UID, is left unfilled either way.
    return withRats ? typeA_.connectWithAts(levels.uid, levels.uidLen, &ats) : typeA_.connectMifare(levels.uid);
}

bool Rl8000Family::transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response)
{
    return typeA_.transmit(frame, len, response);
}

void Rl8000Family::deselect()
{
    typeA_.disconnect();
}

}  // namespace Dovrel
