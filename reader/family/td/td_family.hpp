// The TD family's commands (TD CH9326, TD serial), bound to the driver's frames: the reader-level ones
// here, the ISO 14443-A steps in td_type_a.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/reader_family.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"

namespace Dovrel {

class TdFamily final : public IReaderFamily, public ITypeACommands {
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

    ITypeACommands* typeA() override { return this; }
    bool request(bool allCards, Iso14443ACard& card) override;
    bool anticollision(Iso14443ACard& card) override;
    bool halt() override;
    bool rats(Iso14443ACard& card, IBuffer& ats) override;
    bool select(const CascadeLevels& levels, bool rats, IBuffer& ats, LevelBytes& currentUid4) override;
    bool transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response) override;
    void deselect() override;

private:
    ITDKmrReader& frames_;
};

}  // namespace Dovrel
