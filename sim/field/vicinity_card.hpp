// A vicinity card (ISO/IEC 15693) as the field carries frames to it: a request frame in, its answer
// frame out (both with their CRC), and the lone end-of-frame markers that step an inventory through
// its time slots. The tag models of sim/vicinity implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"

namespace sim {

class VicinityCard {
public:
    virtual ~VicinityCard() = default;
    // nullopt: the card stays silent.
    virtual std::optional<Bytes> onRequest(std::span<const std::uint8_t> frame) = 0;
    // An end of frame alone: the next time slot of a 16-slot inventory.
    virtual std::optional<Bytes> onNextSlot() = 0;
    // Field off (`leftField` false), or the card taken out of the field for good.
    virtual void powerOff(bool leftField) = 0;
};

}  // namespace sim
