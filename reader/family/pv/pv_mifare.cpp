// PV family (PV HID, KS serial, KS CH340): Mifare Classic authentication, block read and block write.
#include <algorithm>
#include <array>

#include "reader/family/pv/pv_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kRequest = 0x12;
constexpr std::uint8_t kAnticollision = 0x13;
constexpr std::uint8_t kSelect = 0x14;
constexpr std::uint8_t kAuthenticate = 0x17;
constexpr std::uint8_t kRead = 0x18;
constexpr std::uint8_t kWrite = 0x19;
// The authentication's first data byte: 60 with key A, 61 with key B.
constexpr std::uint8_t kAuthenticateKeyA = 0x60;

}  // namespace

// Brings the card back to the selected state in plain before a new authentication. Each step needs
// the one before it to succeed.
bool PvFamily::reactivate(const LevelBytes& held)
{
    if (frames_.exchange(kRequest, {}) != 0 || frames_.exchange(kAnticollision, {}) != 0)
        return false;
    // The comparison has to come before the select, whose answer overwrites the same buffer. It
    // stops the authentication from going on with a different card.
    if (frames_.dataLength() >= 4 && !std::equal(held.begin(), held.end(), frames_.data()))
        return false;
    return frames_.exchange(kSelect, {}) == 0;
}

bool PvFamily::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held)
{
    // Only readers that authenticate in plain need this; with nested authentication the running
    // session is kept and held is not looked at.
    if (held != nullptr && authentication_ == MifareAuthentication::reactivateFirst && !reactivate(*held))
        return false;
    // Adding keyType gives the command's first byte: 0 makes 60 and 1 makes 61, so keyType must be
    // 0 or 1.
    std::array<std::uint8_t, 2 + 6> data{static_cast<std::uint8_t>(kAuthenticateKeyA + keyType), block};
    std::copy(key.begin(), key.end(), data.begin() + 2);
    return frames_.exchange(kAuthenticate, data) == 0;
}

bool PvFamily::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    const std::uint8_t data[] = {block};
    // A successful status with a different data length is still refused, which keeps a partial
    // block out of the caller's buffer.
    if (frames_.exchange(kRead, data) != 0 || frames_.dataLength() != static_cast<int>(kMifareBlockSize))
        return false;
    std::copy_n(frames_.data(), kMifareBlockSize, out.begin());
    return true;
}

bool PvFamily::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    std::array<std::uint8_t, 1 + kMifareBlockSize> frame{block};
    std::copy(data.begin(), data.end(), frame.begin() + 1);
    return frames_.exchange(kWrite, frame) == 0;
}

}  // namespace Dovrel
