/*
 * Leaves the caller's vector untouched; only the protocol switch decides the result.
 */
#include "card/rf_iso14443b.hpp"

int RfIso14443B::findCards(std::vector<Iso14443BCard>&, int, std::uint8_t, std::uint8_t)
{
    return reader_->setRfType(Dovrel::kRfIso14443B, false) ? -2 : -1;
}
