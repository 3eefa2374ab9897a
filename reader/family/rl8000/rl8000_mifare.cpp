// Mifare Classic on the RL8000: the library's calls on the tag connected for Mifare Classic commands.
#include "reader/family/rl8000/rl8000_family.hpp"

namespace Dovrel {

bool Rl8000Family::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes*)
{
    return mifare_.authenticate(block, keyType, key);
}

bool Rl8000Family::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    return mifare_.readBlock(block, out);
}

bool Rl8000Family::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    return mifare_.writeBlock(block, data);
}

}  // namespace Dovrel
