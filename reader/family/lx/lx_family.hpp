// The LX family's commands (LX HID), bound to the driver's frames: the reader-level ones here (every one
// with the prefix class 0x80, parameter 0), the ISO 14443-A steps in lx_type_a.cpp, the Mifare Classic
// steps in lx_mifare.cpp. The LX reader has none of the tag-specific page-tag commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "reader/family/lx/ilx_reader.hpp"
#include "reader/family/page_tag_over_blocks.hpp"
#include "reader/family/reader_family.hpp"

namespace Dovrel {

class LxFamily final : public IReaderFamily, public ITypeACommands, public IMifareCommands {
public:
    explicit LxFamily(ILXReader& frames) :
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

    IMifareCommands* mifare() override { return this; }
    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) override;
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) override;

    IPageTagCommands* pageTag() override { return &pageTag_; }

private:
    int readerCommand(std::uint8_t command, std::span<const std::uint8_t> data);

    ILXReader& frames_;
    PageTagOverBlocks pageTag_{*this};
};

}  // namespace Dovrel
