// The ISO 14443-B placeholder: it switches the reader to ISO 14443-B and finds nothing.
#pragma once

#include <memory>

#include "card/iiso14443b_reader.hpp"
#include "reader/driver/rf_reader.hpp"

class RfIso14443B : public Dovrel::IIso14443BReader {
public:
    explicit RfIso14443B(std::shared_ptr<RfReader> reader) :
        reader_(std::move(reader))
    {
    }

    // -2 when the switch succeeded, -1 when it failed; never a record.
    int findCards(std::vector<Iso14443BCard>& cards, int limit, std::uint8_t afi, std::uint8_t slotsNum) override;

private:
    std::shared_ptr<RfReader> reader_;
};
