// What the Mifare Classic card context needs of a reader: sector authentication and whole-block reads
// and writes, on the ISO 14443-A layer it runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "card/iiso14443a_reader.hpp"
#include "reader/family/mifare_commands.hpp"

namespace Dovrel {

class IMifareClassicReader {
public:
    virtual std::shared_ptr<IIso14443AReader> iso14443A() = 0;
    // Authenticates `sector` (0..39) with key A (keyType 0) or key B (1).
    virtual bool authenticate(std::uint8_t sector, const MifareKey& key, std::uint8_t keyType) = 0;
    virtual bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) = 0;
    virtual bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) = 0;
    virtual ~IMifareClassicReader() = default;
};

}  // namespace Dovrel
