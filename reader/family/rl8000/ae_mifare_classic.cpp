/*
 * Each call pairs the reader handle with the tag handle typeA_ holds at that moment and turns the
 * library's zero return into true, so a card has to be connected through typeA_ before any of
 * them.
 */
#include "reader/family/rl8000/ae_mifare_classic.hpp"

#include <algorithm>
#include <array>

namespace Dovrel {

bool AEMifareClassic::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key)
{
    return rfidLibrary().mifareAuthenticate(device_.handle(), typeA_.tagHandle(), block, keyType, key.data()) == 0;
}

bool AEMifareClassic::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    // The library fills this local block, so a failed read leaves the caller's bytes as they were.
    std::array<std::uint8_t, kMifareBlockSize> answer{};
    if (rfidLibrary().mifareReadBlock(device_.handle(), typeA_.tagHandle(), block, answer.data(),
                                      static_cast<std::uint32_t>(answer.size())) != 0)
        return false;
    std::copy(answer.begin(), answer.end(), out.begin());
    return true;
}

bool AEMifareClassic::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    return rfidLibrary().mifareWriteBlock(device_.handle(), typeA_.tagHandle(), block, data.data()) == 0;
}

}  // namespace Dovrel
