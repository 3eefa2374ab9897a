/*
 * Keeps the UID of the selected card so that the same card can be selected again after a failed
 * access. Selecting or finding a card releases the previous one and clears the need to re-select,
 * even when the new selection then fails. A derived class marks the need after a failure and asks
 * reselectIfNeeded before its next access.
 */
#include "card/card_selection.hpp"

#include <algorithm>

#include "codec/buffer.hpp"

namespace Dovrel {

CardSelection::CardSelection(std::shared_ptr<IIso14443AReader> iso) :
    iso_(std::move(iso))
{
}

void CardSelection::forget()
{
    selected_ = false;
    uid_.fill(0);
    uidLen_ = 0;
}

// uid must not point into uid_, which forget() clears before the new selection, and may hold at
// most the 10 bytes that fit there.
bool CardSelection::selectByUid(const std::uint8_t* uid, int uidLen)
{
    needReselect_ = false;
    if (selected_) {
        iso_->deselect();
        forget();
    }
    StdBuf ats;
    selected_ = iso_->select(uid, uidLen, false, ats);
    if (selected_) {
        std::copy_n(uid, uidLen, uid_.begin());
        uidLen_ = uidLen;
    }
    return selected_;
}

bool CardSelection::findCard(Iso14443ACard& card)
{
    needReselect_ = false;
    if (selected_) {
        iso_->deselect();
        forget();
    }
    StdBuf ats;
    selected_ = iso_->activate(card, false, ats);
    if (selected_) {
        std::copy_n(card.uid.begin(), card.uidLen, uid_.begin());
        uidLen_ = static_cast<int>(card.uidLen);
    }
    return selected_;
}

void CardSelection::halt()
{
    iso_->deselect();
    forget();
}

Iso14443ACard CardSelection::storedCard() const
{
    Iso14443ACard card;
    card.uid = uid_;
    card.uidLen = static_cast<std::uint32_t>(uidLen_);
    return card;
}

bool CardSelection::reselectNow()
{
    StdBuf ats;
    // On failure the stored UID and the need both stay, so a later call can try again.
    if (!iso_->select(uid_.data(), uidLen_, false, ats))
        return false;
    needReselect_ = false;
    return true;
}

bool CardSelection::reselectIfNeeded(bool reSelect)
{
    return !needReselect_ || (reSelect && reselectNow());
}

}  // namespace Dovrel
