// The page READ and WRITE of a family whose page commands are its Mifare block commands: a READ is the
// 16-byte block read at the page, a WRITE the block write of the page's 4 bytes followed by 12 zero
// bytes. Families without the tag-specific commands use it as it is (they answer false); a family that
// has them derives from it.
#pragma once

#include "reader/family/mifare_commands.hpp"
#include "reader/family/page_tag_commands.hpp"

namespace Dovrel {

class PageTagOverBlocks : public IPageTagCommands {
public:
    explicit PageTagOverBlocks(IMifareCommands& blocks) :
        blocks_(blocks)
    {
    }
    PageTagOverBlocks(const PageTagOverBlocks&) = delete;
    PageTagOverBlocks& operator=(const PageTagOverBlocks&) = delete;
    virtual ~PageTagOverBlocks() = default;

    bool readPages(std::uint8_t page, std::span<std::uint8_t, kPageReadSize> out) override;
    bool writePage(std::uint8_t page, std::span<const std::uint8_t, kPageSize> data) override;
    bool getVersion(IBuffer& out) override;
    bool fastRead(std::uint8_t first, std::uint8_t last, IBuffer& out) override;
    bool readCounter(IBuffer& out) override;
    bool passwordAuthentication(std::span<const std::uint8_t, 4> password, IBuffer& pack) override;
    bool readSignature(IBuffer& out) override;

private:
    IMifareCommands& blocks_;
};

}  // namespace Dovrel
