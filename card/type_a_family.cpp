#include "card/type_a_family.hpp"

const TypeAFamily* typeAFamilyOf(const RfReader& reader) {
    if (reader.pvCurrent != nullptr) return &kPvTypeA;
    if (reader.tdCurrent != nullptr) return &kTdTypeA;
    if (reader.lxCurrent != nullptr) return &kLxTypeA;
    return nullptr;
}
