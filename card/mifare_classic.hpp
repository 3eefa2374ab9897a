// The Mifare Classic card context the commands work on: the selected card, sector reads and writes
// with their range checks and automatic re-selection, the trailer write, and the two guards on writes
// that reach a sector trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "card/card_selection.hpp"
#include "card/imifare_classic_reader.hpp"

namespace Dovrel {

// Results of readBlocks and writeBlocks below 0; 0 and above are the bytes read or written.
namespace mifare_result {
constexpr int kOutOfRange = -1;      // sector above 39, position or count outside the sector, no buffer
constexpr int kShortBuffer = -2;     // fewer than 16 bytes per block
constexpr int kNotSelected = -3;     // no card selected
constexpr int kReselect = -4;        // the card must be selected again and was not, or could not be
constexpr int kAuthentication = -5;  // the key did not authenticate the sector
constexpr int kTrailerLocked = -6;   // the blocks reach the trailer and trailer writes are off
constexpr int kAccessBits = -7;      // the new trailer's access bits are inconsistent
}  // namespace mifare_result

class MifareClassic : public CardSelection {
public:
    explicit MifareClassic(std::shared_ptr<IMifareClassicReader> reader);

    // Whether writes may reach a trailer (off at first), and whether a trailer written must carry
    // consistent access bits (on at first).
    void setGuards(bool allowTrailerWrite, bool checkAccessBits);

    // Blocks pos .. pos + num - 1 of the sector (num 0: to the end of the sector), authenticated with
    // key A or key B. With `fill`, a trailer read gets the key used in place of the hidden bytes.
    int readBlocks(bool reSelect, std::uint8_t sector, const MifareKey& key, std::span<std::uint8_t> out,
                   std::uint8_t pos, std::uint8_t num, bool keyB, bool fill);
    int writeBlocks(bool reSelect, std::uint8_t sector, const MifareKey& key, std::span<const std::uint8_t> data,
                    std::uint8_t pos, std::uint8_t num, bool keyB);
    // The sector's trailer, tried with the key B and key A given, then with the keys of the new trailer:
    // 1 written with the keys given, 2 with the new ones (the card held them already), else the result
    // of the last attempt.
    int writeTrailer(std::uint8_t sector, const MifareKey& keyA, const MifareKey& keyB,
                     std::span<const std::uint8_t, kMifareBlockSize> trailer);

private:
    // 0 when the sector is authenticated, else the result to return.
    int authenticateSector(bool reSelect, std::uint8_t sector, const MifareKey& key, std::uint8_t keyType);

    std::shared_ptr<IMifareClassicReader> reader_;
    bool allowTrailerWrite_ = false;
    bool checkAccessBits_ = true;
};

}  // namespace Dovrel
