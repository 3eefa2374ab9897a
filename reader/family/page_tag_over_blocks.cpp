/*
 * Turns page access into block access on the IMifareCommands object it refers to, which must
 * outlive it. The result of the block command is passed on unchanged.
 */
#include "reader/family/page_tag_over_blocks.hpp"

#include <algorithm>
#include <array>

namespace Dovrel {

bool PageTagOverBlocks::readPages(std::uint8_t page, std::span<std::uint8_t, kPageReadSize> out)
{
    return blocks_.readBlock(page, out);
}

bool PageTagOverBlocks::writePage(std::uint8_t page, std::span<const std::uint8_t, kPageSize> data)
{
    // The page fills bytes 0 to 3 and the initialiser leaves 4 to 15 zero, so writeBlock gets a
    // full block.
    std::array<std::uint8_t, kMifareBlockSize> block{};
    std::copy(data.begin(), data.end(), block.begin());
    return blocks_.writeBlock(page, block);
}

bool PageTagOverBlocks::getVersion(IBuffer&)
{
    return false;
}

bool PageTagOverBlocks::fastRead(std::uint8_t, std::uint8_t, IBuffer&)
{
    return false;
}

bool PageTagOverBlocks::readCounter(IBuffer&)
{
    return false;
}

bool PageTagOverBlocks::passwordAuthentication(std::span<const std::uint8_t, 4>, IBuffer&)
{
    return false;
}

bool PageTagOverBlocks::readSignature(IBuffer&)
{
    return false;
}

}  // namespace Dovrel
