// The TD family's commands (TD CH9326, TD serial), bound to the driver's frames: the reader-level ones
// here, the ISO 14443-A steps in td_type_a.cpp, the Mifare Classic steps in td_mifare.cpp and the
// page-tag commands, tag-specific ones included, in td_page_tag.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/page_tag_over_blocks.hpp"
#include "reader/family/reader_family.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"

namespace Dovrel {

// The TD readers carry the tag-specific page-tag commands beside the page READ and WRITE.
class TdPageTag final : public PageTagOverBlocks {
public:
    TdPageTag(ITDKmrReader& frames, IMifareCommands& blocks) :
        PageTagOverBlocks(blocks),
        frames_(frames)
    {
    }

    bool getVersion(IBuffer& out) override;
    bool fastRead(std::uint8_t first, std::uint8_t last, IBuffer& out) override;
    bool readCounter(IBuffer& out) override;
    bool passwordAuthentication(std::span<const std::uint8_t, 4> password, IBuffer& pack) override;
    bool readSignature(IBuffer& out) override;

private:
    // The command's answer data into out; false when the reader refused.
    bool answerInto(std::uint8_t command, std::span<const std::uint8_t> data, IBuffer& out);

    ITDKmrReader& frames_;
};

class TdFamily final : public IReaderFamily, public ITypeACommands, public IMifareCommands {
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

    IMifareCommands* mifare() override { return this; }
    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) override;
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) override;

    IPageTagCommands* pageTag() override { return &pageTag_; }

private:
    ITDKmrReader& frames_;
    TdPageTag pageTag_{frames_, *this};
};

}  // namespace Dovrel
