// The reader's ISO 15693 inventory: requests with the AFI and a growing mask, 16 time slots stepped
// by end-of-frame markers (or 1 slot), and every slot that collided searched again with a longer mask.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/field/field.hpp"
#include "sim/rfidlib/reader/core.hpp"

namespace sim::rfidlib {

struct VicinityTagFound {
    std::uint8_t dsfid;
    std::array<std::uint8_t, 8> uid;  // as it travels, least significant byte first
};

// `afi`: only tags of that application family answer (nullopt: every tag).
std::vector<VicinityTagFound> vicinityInventory(Field& field, std::optional<std::uint8_t> afi, bool slots16);

class VicinityInventory : public InventoryParameters {
public:
    // `afi` below 0: every tag.
    VicinityInventory(int afi, bool slots16);
    void run(Reader& reader, std::uint8_t inventoryType, std::vector<Report>& found) override;
    std::string describe() const override;

private:
    std::optional<std::uint8_t> afi_;
    bool slots16_;
};

}  // namespace sim::rfidlib
