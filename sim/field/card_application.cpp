#include "sim/field/card_application.hpp"

namespace sim {

namespace {

// A CPU card without a loaded file system: it knows no instruction yet.
class BareCpuApplication : public CardApplication {
public:
    Bytes apdu(std::span<const std::uint8_t>) override { return {0x6D, 0x00}; }
};

}  // namespace

std::unique_ptr<CardApplication> makeApplication(CardKind kind) {
    if (kind == CardKind::cpu) return std::make_unique<BareCpuApplication>();
    return nullptr;
}

}  // namespace sim
