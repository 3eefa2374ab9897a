// An ISO 14443-A card the library connected: selected by its UID and, when its SAK announces
// ISO 14443-4, activated with RATS. Its connected-tag information is ATQA (2 bytes as received),
// SAK, then the ATS when there is one.
#pragma once

#include <optional>

#include "sim/readers/type_a_initiator.hpp"
#include "sim/rfidlib/reader/core.hpp"

namespace sim::rfidlib {

class TypeATag : public ConnectedTag {
public:
    TypeATag(Field& field, Atqa atqa, std::uint8_t sak) :
        air_(field),
        atqa_(atqa),
        sak_(sak)
    {
    }

    std::uint32_t aip() const override { return RFIDLIB_AIP_ISO14443A; }
    Bytes information() const override;
    void disconnect() override { air_.deselect(); }

    TypeAInitiator& air() { return air_; }
    void setAts(Bytes ats) { ats_ = std::move(ats); }
    bool iso14443_4() const { return ats_.has_value(); }

private:
    TypeAInitiator air_;
    Atqa atqa_;
    std::uint8_t sak_;
    std::optional<Bytes> ats_;
};

// The library's tag type of a card, from its SAK.
std::uint32_t tagTypeOf(std::uint8_t sak);

}  // namespace sim::rfidlib
