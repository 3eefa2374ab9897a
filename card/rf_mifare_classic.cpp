/*
 * Authenticates Mifare Classic sectors and moves single blocks through the reader family's
 * commands. Each operation first calls commands(), which switches the reader, so the family is
 * looked up again every time. Neither readBlock nor writeBlock checks that the block's sector is
 * authenticated; callers run authenticate first.
 */
#include "card/rf_mifare_classic.hpp"

#include "card/mifare_sectors.hpp"
#include "reader/family/rf_protocol.hpp"

namespace {

// No authenticated sector.
constexpr std::uint8_t kNoSector = 0xFF;

}  // namespace

RfMifareClassic::RfMifareClassic(std::shared_ptr<RfIso14443A> iso, std::shared_ptr<RfReader> reader) :
    iso_(std::move(iso)),
    reader_(std::move(reader))
{
}

Dovrel::IMifareCommands* RfMifareClassic::commands()
{
    if (!reader_->setRfType(Dovrel::kRfIso14443A, false))
        return nullptr;
    Dovrel::IReaderFamily* family = reader_->family();
    return family != nullptr ? family->mifare() : nullptr;
}

bool RfMifareClassic::authenticate(std::uint8_t sector, const Dovrel::MifareKey& key, std::uint8_t keyType)
{
    Dovrel::IMifareCommands* steps = commands();
    if (steps == nullptr || sector >= Dovrel::mifare::kSectorCount)
        return false;
    // cardState must match too: another card operation may have cleared it while the cached key
    // stayed behind.
    if (reader_->cardState == sector && key == cachedKey_ && keyType == cachedKeyType_)
        return true;
    // Taken before the two resets below, which would erase the answer. With a sector held, the
    // family also gets the card's current UID.
    const bool held = reader_->cardState != kNoSector || heldAfterWrite_;
    // Cleared before the attempt, so a failed authentication cannot leave the old sector cached.
    reader_->cardState = kNoSector;
    heldAfterWrite_ = false;
    const auto block = static_cast<std::uint8_t>(Dovrel::mifare::firstBlock(sector));
    if (!steps->authenticate(block, keyType, key, held ? &iso_->currentUid4() : nullptr))
        return false;
    reader_->cardState = sector;
    cachedKey_ = key;
    cachedKeyType_ = keyType;
    return true;
}

bool RfMifareClassic::readBlock(std::uint8_t block, std::span<std::uint8_t, Dovrel::kMifareBlockSize> out)
{
    Dovrel::IMifareCommands* steps = commands();
    return steps != nullptr && steps->readBlock(block, out);
}

bool RfMifareClassic::writeBlock(std::uint8_t block, std::span<const std::uint8_t, Dovrel::kMifareBlockSize> data)
{
    Dovrel::IMifareCommands* steps = commands();
    if (steps == nullptr)
        return false;
    if (Dovrel::mifare::isFirstBlockOfSector(block)) {
        if (reader_->cardState != kNoSector)
            heldAfterWrite_ = true;
        reader_->cardState = kNoSector;
    }
    return steps->writeBlock(block, data);
}
