/*
 * Finds a reader's step table by testing which family interface its driver implements; a null
 * driver matches none.
 */
#include "card/type_a_family.hpp"

const TypeAFamily* typeAFamilyOf(const RfReader& reader) {
    if (dynamic_cast<Dovrel::IPVReader*>(reader.driver()) != nullptr) return &kPvTypeA;
    if (dynamic_cast<Dovrel::ITDKmrReader*>(reader.driver()) != nullptr) return &kTdTypeA;
    if (dynamic_cast<Dovrel::ILXReader*>(reader.driver()) != nullptr) return &kLxTypeA;
    return nullptr;
}
