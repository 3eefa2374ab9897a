// The RL8000's commands through the RFID library, bound to the driver's reader handle: the reader-level
// ones here, ISO 14443-A in rl8000_type_a.cpp over AEIso14443A, Mifare Classic in rl8000_mifare.cpp over
// AEMifareClassic (whose block commands also serve the page tags' READ and WRITE), and ISO 15693
// through AEIso15693.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/family/page_tag_over_blocks.hpp"
#include "reader/family/reader_family.hpp"
#include "reader/family/rl8000/ae_iso14443a.hpp"
#include "reader/family/rl8000/ae_iso15693.hpp"
#include "reader/family/rl8000/ae_mifare_classic.hpp"
#include "reader/transport/rfid_device.hpp"

namespace Dovrel {

// The library finds every Type-A card in one inventory: request runs it, each anticollision hands out
// the next card it found, and halt has nothing to send (the library halted them). Cards are connected
// by their UID: select, RATS and an activation's selectFound. The page tags have the READ and WRITE of
// every family and none of the tag-specific commands.
class Rl8000Family final : public IReaderFamily, public ITypeACommands, public IMifareCommands {
public:
    explicit Rl8000Family(const RfidDevice& device) :
        device_(device),
        typeA_(device),
        mifare_(device, typeA_),
        vicinity_(device)
    {
    }

    // The reader-information query.
    bool probe() override;
    bool readVersion(std::string& out) override;
    // The RL8000 runs ISO 14443-A and ISO 15693 together from its opening: there is nothing to switch.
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
    bool selectFound(const Iso14443ACard& card) override;
    bool select(const CascadeLevels& levels, bool rats, IBuffer& ats, LevelBytes& currentUid4) override;
    bool transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response) override;
    void deselect() override;

    IMifareCommands* mifare() override { return this; }
    // The library nests an authentication under the one the card holds: `held` needs nothing done.
    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) override;
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) override;

    IPageTagCommands* pageTag() override { return &pageTag_; }

    IIso15693* iso15693() override { return &vicinity_; }

    // The reader closed: the library dropped its connected tag.
    void forgetTag() { typeA_.forgetTag(); }

private:
    // The reader information into text; false when the library answers none.
    bool readerInfo(std::string* text);

    const RfidDevice& device_;
    AEIso14443A typeA_;
    AEMifareClassic mifare_;
    PageTagOverBlocks pageTag_{*this};
    AEIso15693 vicinity_;
    // The cards of the last inventory and the next one anticollision hands out.
    std::vector<Iso14443ACard> found_;
    std::size_t next_ = 0;
};

}  // namespace Dovrel
