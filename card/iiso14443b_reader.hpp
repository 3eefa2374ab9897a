// ISO 14443-B card finding, as the card detection asks for it. No reader of this system drives
// Type-B cards yet; the one implementation is a placeholder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One ISO 14443-B answer.
struct Iso14443BCard {
    std::array<std::uint8_t, 4> pupi{};
    std::array<std::uint8_t, 4> application{};
    std::array<std::uint8_t, 3> protocol{};
};

namespace Dovrel {

class IIso14443BReader {
public:
    // Appends one record per card answering (at most limit) and returns how many, or a negative code.
    virtual int findCards(std::vector<Iso14443BCard>& cards, int limit, std::uint8_t afi, std::uint8_t slotsNum) = 0;
    virtual ~IIso14443BReader() = default;
};

}  // namespace Dovrel
