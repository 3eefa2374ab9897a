// Which card a memory-card context (Mifare Classic, page tags) works on: select by UID, find, halt, and
// the re-selection rule. A failed access leaves the card out of its active state, so the context notes
// that it must be selected again; the next operation does so when its caller allows, or refuses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "card/iiso14443a_reader.hpp"

namespace Dovrel {

class CardSelection {
public:
    bool selectByUid(const std::uint8_t* uid, int uidLen);
    // Wakes the cards in the field and selects the first; card gets its record (empty on failure).
    bool findCard(Iso14443ACard& card);
    // Releases the card; whether it must be selected again stays as it was.
    void halt();

    bool selected() const { return selected_; }
    bool needReselect() const { return needReselect_; }
    std::span<const std::uint8_t> uid() const { return {uid_.data(), static_cast<std::size_t>(uidLen_)}; }
    // The stored UID as a card record (ATQA and SAK 0).
    Iso14443ACard storedCard() const;

protected:
    explicit CardSelection(std::shared_ptr<IIso14443AReader> iso);
    CardSelection(const CardSelection&) = delete;
    CardSelection& operator=(const CardSelection&) = delete;
    ~CardSelection() = default;

    // Before an access: true when the card may be used, re-selecting it first when that is needed and
    // `reSelect` allows it.
    bool reselectIfNeeded(bool reSelect);
    // Selects the stored UID again now; true clears the need.
    bool reselectNow();
    void markNeedReselect() { needReselect_ = true; }

private:
    void forget();

    std::shared_ptr<IIso14443AReader> iso_;
    bool needReselect_ = false;
    bool selected_ = false;
    std::array<std::uint8_t, 10> uid_{};
    int uidLen_ = 0;
};

}  // namespace Dovrel
