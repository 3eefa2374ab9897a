// LX family (LX HID): Mifare Classic authentication, block read and block write, in their own command
// class with the block as the prefix parameter. The firmware nests a new authentication under the one
// running.
#include <algorithm>
#include <array>

#include "reader/family/lx/lx_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kMifareClass = 0x13;
constexpr std::uint8_t kAuthenticate = 0x5F;
constexpr std::uint8_t kWrite = 0x60;
constexpr std::uint8_t kRead = 0x61;
// The authentication's first data byte: key type times 4 (00 key A, 04 key B).
constexpr std::uint8_t kKeyTypeStep = 4;

}  // namespace

bool LxFamily::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes*)
{
    std::array<std::uint8_t, 1 + 6> data{static_cast<std::uint8_t>(keyType * kKeyTypeStep)};
    std::copy(key.begin(), key.end(), data.begin() + 1);
    return frames_.exchange(kAuthenticate, kMifareClass, block, data) == 0;
}

bool LxFamily::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    if (frames_.exchange(kRead, kMifareClass, block, {}) != 0 ||
        frames_.payloadLength() != static_cast<int>(kMifareBlockSize)) {
        return false;
    }
    std::copy_n(frames_.payload(), kMifareBlockSize, out.begin());
    return true;
}

bool LxFamily::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    return frames_.exchange(kWrite, kMifareClass, block, data) == 0;
}

}  // namespace Dovrel
