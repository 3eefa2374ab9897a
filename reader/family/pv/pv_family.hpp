// The PV family's commands (PV HID, KS serial, KS CH340), bound to the driver's frames: the reader-level
// ones here, the ISO 14443-A steps in pv_type_a.cpp. The PV readers run ISO 14443-A only: they neither
// switch protocols nor drive LEDs, and carry no ISO 14443-4.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/reader_family.hpp"

namespace Dovrel {

// The line speed the KS readers are moved to, and the one they start at after power-up.
inline constexpr std::uint32_t kKsLineSpeed = 57600;
inline constexpr std::uint32_t kKsPowerUpSpeed = 9600;

class PvFamily final : public IReaderFamily, public ITypeACommands {
public:
    // The buzzer counts in units of beepUnitMs milliseconds: 3 on the PV HID reader, 1 on the KS readers.
    PvFamily(IPVReader& frames, std::uint8_t beepUnitMs) :
        frames_(frames),
        beepUnitMs_(beepUnitMs)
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

    // The KS readers' line-speed command, asking for 57600 baud.
    bool setLineSpeed57600();

private:
    IPVReader& frames_;
    std::uint8_t beepUnitMs_;
};

}  // namespace Dovrel
