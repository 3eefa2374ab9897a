// TD family (TD CH9326, TD serial): Mifare Classic authentication, block read and block write. The
// firmware nests a new authentication under the one running.
#include <algorithm>
#include <array>

#include "reader/family/td/td_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kAuthenticate = 0x4A;
constexpr std::uint8_t kRead = 0x4B;
constexpr std::uint8_t kWrite = 0x4C;
// The authentication's first data byte: 60 with key A, 61 with key B.
constexpr std::uint8_t kAuthenticateKeyA = 0x60;

}  // namespace

bool TdFamily::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes*)
{
    std::array<std::uint8_t, 2 + 6> data{static_cast<std::uint8_t>(kAuthenticateKeyA + keyType), block};
    std::copy(key.begin(), key.end(), data.begin() + 2);
    return frames_.exchange(kAuthenticate, data) == 0;
}

bool TdFamily::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    const std::uint8_t data[] = {block};
    if (frames_.exchange(kRead, data) != 0 || frames_.dataLength() != static_cast<int>(kMifareBlockSize))
        return false;
    std::copy_n(frames_.answerData(), kMifareBlockSize, out.begin());
    return true;
}

bool TdFamily::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    std::array<std::uint8_t, 1 + kMifareBlockSize> frame{block};
    std::copy(data.begin(), data.end(), frame.begin() + 1);
    return frames_.exchange(kWrite, frame) == 0;
}

}  // namespace Dovrel
