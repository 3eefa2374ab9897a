// Mifare Classic through the RFID library, on the tag that AEIso14443A connected for Mifare Classic
// commands: sector authentication and whole-block reads and writes. The library runs a new
// authentication under the one the card holds, so the card never has to be activated again first.
#pragma once

#include <cstdint>
#include <span>

#include "reader/family/mifare_commands.hpp"
#include "reader/family/rl8000/ae_iso14443a.hpp"
#include "reader/transport/rfid_device.hpp"

namespace Dovrel {

class AEMifareClassic {
public:
    AEMifareClassic(const RfidDevice& device, const AEIso14443A& typeA) :
        device_(device),
        typeA_(typeA)
    {
    }
    AEMifareClassic(const AEMifareClassic&) = delete;
    AEMifareClassic& operator=(const AEMifareClassic&) = delete;

    // keyType 0: key A, 1: key B; `block` names the sector.
    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key);
    // out is written only when the library answered the whole block.
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out);
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data);

private:
    const RfidDevice& device_;
    // Its tag handle is the current one: every connect replaces it.
    const AEIso14443A& typeA_;
};

}  // namespace Dovrel
