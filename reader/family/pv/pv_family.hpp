// The PV family's commands (PV HID, KS serial, KS CH340), bound to the driver's frames: the reader-level
// ones here, the ISO 14443-A steps in pv_type_a.cpp, the Mifare Classic steps in pv_mifare.cpp. The PV
// readers run ISO 14443-A only: they neither switch protocols nor drive LEDs, and carry no ISO 14443-4
// and none of the tag-specific page-tag commands.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/page_tag_over_blocks.hpp"
#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/reader_family.hpp"

namespace Dovrel {

// The line speed the KS readers are moved to, and the one they start at after power-up.
inline constexpr std::uint32_t kKsLineSpeed = 57600;
inline constexpr std::uint32_t kKsPowerUpSpeed = 9600;

// How a reader runs a Mifare Classic authentication while the card holds another one.
enum class MifareAuthentication {
    nested,           // under the session already running (PV HID)
    reactivateFirst,  // in plain, which the card takes as noise: the card is activated again first (KS)
};

class PvFamily final : public IReaderFamily, public ITypeACommands, public IMifareCommands {
public:
    // The buzzer counts in units of beepUnitMs milliseconds: 3 on the PV HID reader, 1 on the KS readers.
    PvFamily(IPVReader& frames, std::uint8_t beepUnitMs, MifareAuthentication authentication) :
        frames_(frames),
        beepUnitMs_(beepUnitMs),
        authentication_(authentication)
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

    IMifareCommands* mifare() override { return this; }
    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) override;
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) override;

    IPageTagCommands* pageTag() override { return &pageTag_; }

    // The KS readers' line-speed command, asking for 57600 baud.
    bool setLineSpeed57600();

private:
    // Request, anticollision and select of the card whose first level is `held`.
    bool reactivate(const LevelBytes& held);

    IPVReader& frames_;
    std::uint8_t beepUnitMs_;
    MifareAuthentication authentication_;
    PageTagOverBlocks pageTag_{*this};
};

}  // namespace Dovrel
