/*
 * Reads and writes blocks of one sector at a time on the card that CardSelection keeps selected.
 * Each operation checks its arguments first, then re-selects the card if an earlier failure
 * requires it, authenticates the sector and only then transfers blocks. Negative results name a
 * failure, while otherwise the byte count tells how far a transfer got. Any failed card access
 * marks the card for re-selection, and with reSelect this is done at once so that the next call
 * finds it ready. writeTrailer builds on writeBlocks and tries several keys in turn.
 */
#include "card/mifare_classic.hpp"

#include <algorithm>
#include <array>

#include "card/mifare_access_bits.hpp"
#include "card/mifare_sectors.hpp"

namespace Dovrel {

namespace {

using namespace mifare_result;

constexpr std::uint8_t kKeyA = 0;
constexpr std::uint8_t kKeyB = 1;
constexpr std::size_t kBlock = kMifareBlockSize;

// The number of blocks from pos (num, or the rest of the sector when 0); -1 when they leave the sector.
int blockCount(std::uint8_t sector, std::uint8_t pos, std::uint8_t num, const void* buffer)
{
    if (sector >= mifare::kSectorCount)
        return kOutOfRange;
    const int inSector = mifare::blocksIn(sector);
    if (pos >= inSector || buffer == nullptr || pos + num > inSector)
        return kOutOfRange;
    return num == 0 ? inSector - pos : num;
}

}  // namespace

// The base is initialised before reader_, so reader is still valid when iso14443A() is called and
// is moved from only afterwards.
MifareClassic::MifareClassic(std::shared_ptr<IMifareClassicReader> reader) :
    CardSelection(reader->iso14443A()),
    reader_(std::move(reader))
{
}

void MifareClassic::setGuards(bool allowTrailerWrite, bool checkAccessBits)
{
    allowTrailerWrite_ = allowTrailerWrite;
    checkAccessBits_ = checkAccessBits;
}

int MifareClassic::authenticateSector(bool reSelect, std::uint8_t sector, const MifareKey& key, std::uint8_t keyType)
{
    if (reader_->authenticate(sector, key, keyType))
        return 0;
    // A failed authentication leaves the card out of its active state.
    markNeedReselect();
    // A successful re-selection does not change the outcome: the key was still refused, and the
    // card is merely ready for another attempt. kReselect replaces the authentication error when
    // the card cannot be selected again.
    if (reSelect && !reselectNow())
        return kReselect;
    return kAuthentication;
}

int MifareClassic::readBlocks(bool reSelect, std::uint8_t sector, const MifareKey& key, std::span<std::uint8_t> out,
                              std::uint8_t pos, std::uint8_t num, bool keyB, bool fill)
{
    const int count = blockCount(sector, pos, num, out.data());
    if (count < 0)
        return count;
    if (out.size() < kBlock * static_cast<std::size_t>(count))
        return kShortBuffer;
    if (!selected())
        return kNotSelected;
    if (!reselectIfNeeded(reSelect))
        return kReselect;
    if (const int failed = authenticateSector(reSelect, sector, key, keyB ? kKeyB : kKeyA); failed != 0)
        return failed;
    const int first = mifare::firstBlock(sector) + pos;
    int done = 0;
    for (; done < count; ++done) {
        const auto at = out.subspan(kBlock * static_cast<std::size_t>(done)).first<kBlock>();
        // A failure after some blocks still returns those already read: if the second of three
        // fails, the result is 16. A failure on the first gives 0.
        if (!reader_->readBlock(static_cast<std::uint8_t>(first + done), at)) {
            markNeedReselect();
            if (reSelect && !reselectNow())
                return kReselect;
            break;
        }
    }
    // The card hides key A (and key B where it may not be read): the copy gets the key that worked.
    if (fill && done > 0 && first + done - 1 == mifare::trailerOf(sector)) {
        // done - 1 is the index of the trailer within out, because the range ends there. A short
        // read that stopped before the trailer does not get here.
        const std::size_t keyAt = kBlock * static_cast<std::size_t>(done - 1) +
                                  static_cast<std::size_t>(keyB ? mifare::kKeyBOffset : mifare::kKeyAOffset);
        std::copy(key.begin(), key.end(), out.begin() + static_cast<std::ptrdiff_t>(keyAt));
    }
    return static_cast<int>(kBlock) * done;
}

int MifareClassic::writeBlocks(bool reSelect, std::uint8_t sector, const MifareKey& key,
                               std::span<const std::uint8_t> data, std::uint8_t pos, std::uint8_t num, bool keyB)
{
    const int count = blockCount(sector, pos, num, data.data());
    if (count < 0)
        return count;
    if (data.size() < kBlock * static_cast<std::size_t>(count))
        return kShortBuffer;
    const int first = mifare::firstBlock(sector) + pos;
    // The range cannot leave the sector, so the trailer can only be its last block. Both guards
    // run before the card is touched, so a rejected trailer also keeps the data blocks before it
    // from being written.
    if (first + count - 1 == mifare::trailerOf(sector)) {
        if (!allowTrailerWrite_)
            return kTrailerLocked;
        const auto access =
            data.subspan(kBlock * static_cast<std::size_t>(count - 1) + mifare::kAccessOffset).first<3>();
        if (checkAccessBits_ && !accessBitsConsistent(access))
            return kAccessBits;
    }
    if (!selected())
        return kNotSelected;
    if (!reselectIfNeeded(reSelect))
        return kReselect;
    const std::uint8_t keyType = keyB ? kKeyB : kKeyA;
    if (const int failed = authenticateSector(reSelect, sector, key, keyType); failed != 0)
        return failed;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const int block = first + i;
        if (reader_->writeBlock(static_cast<std::uint8_t>(block),
                                data.subspan(kBlock * static_cast<std::size_t>(i)).first<kBlock>())) {
            ++written;
            continue;
        }
        markNeedReselect();
        if (!reSelect)
            break;
        // Re-selecting loses the authentication, which is why going on after block 0 needs a new
        // one below.
        if (!reselectNow())
            return kReselect;
        // The manufacturer block refuses writes on most cards: the rest of sector 0 is written all the
        // same, block 0 not counted.
        if (block != 0)
            break;
        if (!reader_->authenticate(sector, key, keyType)) {
            markNeedReselect();
            break;
        }
    }
    // Counts successes, not a position: writing blocks 0 to 2 with block 0 refused returns 32 for
    // blocks 1 and 2.
    return static_cast<int>(kBlock) * written;
}

// Tries the current keys, then the keys inside the new trailer, which fit when the sector already
// carries them. Returns 1 or 2 for these two cases, otherwise the result of the attempt that ended
// the search. Trailer writes must be allowed through setGuards, or the first attempt ends with
// kTrailerLocked.
int MifareClassic::writeTrailer(std::uint8_t sector, const MifareKey& keyA, const MifareKey& keyB,
                                std::span<const std::uint8_t, kMifareBlockSize> trailer)
{
    MifareKey newKeyA{};
    MifareKey newKeyB{};
    std::copy_n(trailer.begin() + mifare::kKeyAOffset, newKeyA.size(), newKeyA.begin());
    std::copy_n(trailer.begin() + mifare::kKeyBOffset, newKeyB.size(), newKeyB.begin());
    struct Attempt {
        const MifareKey& key;
        bool keyB;
        int written;  // the result when the trailer is written with it
    };
    const Attempt attempts[] = {{keyB, true, 1}, {keyA, false, 1}, {newKeyB, true, 2}, {newKeyA, false, 2}};
    const auto pos = static_cast<std::uint8_t>(mifare::blocksIn(sector) - 1);
    int result = 0;
    for (const Attempt& attempt : attempts) {
        // reSelect is true because a refused key leaves the card inactive, and the next key could
        // not be tried without selecting it again.
        result = writeBlocks(true, sector, attempt.key, trailer, pos, 1, attempt.keyB);
        if (result == static_cast<int>(kBlock))
            return attempt.written;
        // Only a refused key or a refused write (0 bytes) is worth another key; other errors do
        // not depend on the key.
        if (result != 0 && result != kAuthentication)
            return result;
    }
    return result;
}

}  // namespace Dovrel
