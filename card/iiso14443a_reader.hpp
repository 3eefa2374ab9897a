// What the card layers above ISO 14443-A (memory cards, CPU cards) and the card detection need.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/buffer.hpp"
#include "reader/family/iso14443a_card.hpp"

namespace Dovrel {

class IIso14443AReader {
public:
    // Appends one record per card found (at most maxCount; maxCount <= 0: no limit) and returns how
    // many; -1 when the reader cannot switch to ISO 14443-A.
    virtual int findCards(std::vector<Iso14443ACard>& cards, int maxCount) = 0;
    // Selects the card with this UID (4, 7 or 10 bytes); with rats also opens ISO 14443-4 and puts
    // the ATS into ats.
    virtual bool select(const std::uint8_t* uid, int uidLen, bool rats, IBuffer& ats) = 0;
    // Wakes every card, selects the first one found into card; with rats opens ISO 14443-4.
    virtual bool activate(Iso14443ACard& card, bool rats, IBuffer& ats) = 0;
    // One ISO 14443-4 payload (an APDU) to the active card; the answer replaces response.
    virtual bool transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response) = 0;
    virtual void deselect() = 0;
    virtual ~IIso14443AReader() = default;
};

}  // namespace Dovrel
