/*
 * Keeps the card kinds in one constant table and searches it by name for scenarios or by
 * enumerator for the rest.
 */
#include "sim/field/card_kind.hpp"

#include <array>

namespace sim {

namespace {

// Each kind needs one row, since cardKindInfo falls back to the first. Vicinity rows hold zeros
// because they take no part in Type-A activation.
constexpr std::array<CardKindInfo, 8> kKinds{{
    {CardKind::mifare1k, "mifare1k", Technology::typeA, 0x04, 0x08},
    {CardKind::mifare4k, "mifare4k", Technology::typeA, 0x02, 0x18},
    {CardKind::ntag213, "ntag213", Technology::typeA, 0x04, 0x00},
    {CardKind::ntag215, "ntag215", Technology::typeA, 0x04, 0x00},
    {CardKind::ntag216, "ntag216", Technology::typeA, 0x04, 0x00},
    {CardKind::cpu, "cpu", Technology::typeA, 0x08, 0x20},
    {CardKind::iso15693, "iso15693", Technology::vicinity, 0x00, 0x00},
    {CardKind::icodesli, "icodesli", Technology::vicinity, 0x00, 0x00},
}};

}  // namespace

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<CardKind> cardKindByName(std::string_view name)
{
    for (const auto& info : kKinds) {
        if (info.name == name)
            return info.kind;
    }
    return std::nullopt;
}

const CardKindInfo& cardKindInfo(CardKind kind)
{
    for (const auto& info : kKinds) {
        if (info.kind == kind)
            return info;
    }
    return kKinds.front();  // unreachable: every enumerator has a row
}

}  // namespace sim
