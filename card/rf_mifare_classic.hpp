// Mifare Classic on whatever reader is attached: sector authentication with the family's own command,
// cached while the same sector and key stay authenticated, and block reads and writes. The sector
// authenticated lives in the reader's cardState (0xFF: none), which every ISO 14443-A operation clears.
#pragma once

#include <cstdint>
#include <memory>

#include "card/imifare_classic_reader.hpp"
#include "card/rf_iso14443a.hpp"
#include "reader/driver/rf_reader.hpp"

class RfMifareClassic : public Dovrel::IMifareClassicReader {
public:
    // `iso` runs on `reader`.
    RfMifareClassic(std::shared_ptr<RfIso14443A> iso, std::shared_ptr<RfReader> reader);
    RfMifareClassic(const RfMifareClassic&) = delete;
    RfMifareClassic& operator=(const RfMifareClassic&) = delete;

    std::shared_ptr<Dovrel::IIso14443AReader> iso14443A() override { return iso_; }
    bool authenticate(std::uint8_t sector, const Dovrel::MifareKey& key, std::uint8_t keyType) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, Dovrel::kMifareBlockSize> out) override;
    // Writing the first block of a sector forgets the authenticated sector.
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, Dovrel::kMifareBlockSize> data) override;

private:
    // The family's Mifare steps once the reader is on ISO 14443-A; null when it cannot switch or the
    // family has none.
    Dovrel::IMifareCommands* commands();

    std::shared_ptr<RfIso14443A> iso_;
    std::shared_ptr<RfReader> reader_;
    Dovrel::MifareKey cachedKey_{};
    std::uint8_t cachedKeyType_ = 0;
    // A first-block write cleared cardState while the card still held its authentication: a reader
    // that cannot nest authentications must activate the card again before the next one.
    bool heldAfterWrite_ = false;
};
