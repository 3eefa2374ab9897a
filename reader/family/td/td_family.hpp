// The TD family's reader-level commands (TD CH9326, TD serial), bound to the driver's frames.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/reader_family.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"

namespace Dovrel {

class TdFamily final : public IReaderFamily {
public:
    explicit TdFamily(ITDKmrReader& frames) :
        frames_(frames)
    {
    }

    bool probe() override;
    bool readVersion(std::string& out) override;
    bool switchRf(std::uint8_t type, std::uint8_t& rfMode) override;
    bool beep(std::uint8_t ms) override;
    bool setLed(std::uint8_t n) override;
    bool setLeds(std::int8_t yellow, std::int8_t green) override;
    bool resetRf() override;

private:
    ITDKmrReader& frames_;
};

}  // namespace Dovrel
