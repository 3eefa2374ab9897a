// What a card does with the APDUs of an ISO 14443-4 connection. Card models with a file system or a
// purse implement this; the Type-A card and its block protocol carry the APDUs to it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/card_kind.hpp"

namespace sim {

class CardApplication {
public:
    virtual ~CardApplication() = default;
    // One command APDU in, the response APDU (data and status word) out.
    virtual Bytes apdu(std::span<const std::uint8_t> command) = 0;
    // The card was powered up or activated anew: what it holds in RAM (selection, security status, a
    // transaction half done) is gone.
    virtual void reset() {}
};

struct CardProfile;

// The application a card kind starts with; null for kinds without ISO 14443-4.
std::unique_ptr<CardApplication> makeApplication(CardKind kind);
// The same with what the scenario asks of it (a personalised CPU card).
std::unique_ptr<CardApplication> makeApplication(const CardProfile& profile);

}  // namespace sim
