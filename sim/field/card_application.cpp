/*
 * Picks the application behind a card kind, and for a CPU card with a preset also personalises it
 * before handing it over.
 */
#include "sim/field/card_application.hpp"

#include "sim/cpucard/cpu_card.hpp"
#include "sim/cpucard/preset.hpp"
#include "sim/field/scenario.hpp"

namespace sim {

std::unique_ptr<CardApplication> makeApplication(CardKind kind)
{
    if (kind == CardKind::cpu)
        return std::make_unique<cpu::CpuCard>();
    return nullptr;
}

std::unique_ptr<CardApplication> makeApplication(const CardProfile& profile)
{
    // Without a preset a CPU card starts blank; for other kinds the preset is ignored and the
    // result is null.
    if (profile.kind != CardKind::cpu || !profile.cpuPreset)
        return makeApplication(profile.kind);
    auto card = std::make_unique<cpu::CpuCard>();
    cpu::personalise(*card, *profile.cpuPreset);  // the scenario reader tried the same preset already
    return card;
}

}  // namespace sim
