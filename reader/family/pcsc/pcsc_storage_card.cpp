// Mifare Classic and page tags on a PC/SC reader, through the storage-card pseudo-APDUs: LOAD KEYS and
// GENERAL AUTHENTICATE for a Mifare sector, READ BINARY and UPDATE BINARY for blocks and pages.
#include <algorithm>
#include <array>

#include "reader/family/pcsc/pcsc_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kClass = 0xFF;
constexpr std::uint8_t kLoadKeys = 0x82;
constexpr std::uint8_t kGeneralAuthenticate = 0x86;
constexpr std::uint8_t kReadBinary = 0xB0;
constexpr std::uint8_t kUpdateBinary = 0xD6;
// The reader's volatile key slot the service uses.
constexpr std::uint8_t kVolatileKeys = 0x00;
constexpr std::uint8_t kKeySlot = 0x00;
constexpr std::uint8_t kAuthenticateVersion = 0x01;
constexpr std::uint8_t kMifareKeyA = 0x60;
constexpr std::uint8_t kMifareKeyB = 0x61;

}  // namespace

// Runs in two steps: the key goes into the reader's volatile slot, then the authentication names
// that slot rather than carrying the key. A keyType of 0 selects key A and any other value key B.
// When another card is found in place of the held one, nothing is sent and inactive_ stays as it
// was.
bool PcscFamily::authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held)
{
    // An authentication still held belongs to the card connected: another card there cannot hold it.
    if (held != nullptr && !link_.holdsLevelOne(*held))
        return false;
    std::array<std::uint8_t, 5 + 6> loadKeys{kClass, kLoadKeys, kVolatileKeys, kKeySlot, 6};
    std::copy(key.begin(), key.end(), loadKeys.begin() + 5);
    // The 5 counts the data bytes that follow: version, a zero, block, key type and slot. Block 4
    // with key A goes out as FF 86 00 00 05 01 00 04 60 00.
    const std::array<std::uint8_t, 10> authenticate{kClass,
                                                    kGeneralAuthenticate,
                                                    0,
                                                    0,
                                                    5,
                                                    kAuthenticateVersion,
                                                    0,
                                                    block,
                                                    keyType == 0 ? kMifareKeyA : kMifareKeyB,
                                                    kKeySlot};
    std::span<const std::uint8_t> unused;
    // The order and the short circuit matter: after a failed load the slot may still hold an
    // earlier key, and authenticating would then use that one.
    if (link_.command(loadKeys, unused) && link_.command(authenticate, unused))
        return true;
    // A Mifare Classic card stops answering after a failed authentication, so the next activate()
    // must reconnect before the card is used again.
    inactive_ = true;
    return false;
}

// Serves both blocks and page reads: readPages() can pass its span here only because kPageReadSize
// equals kMifareBlockSize.
bool PcscFamily::readBinary(std::uint8_t address, std::span<std::uint8_t, kMifareBlockSize> out)
{
    const std::array<std::uint8_t, 5> read{kClass, kReadBinary, 0, address, kMifareBlockSize};
    std::span<const std::uint8_t> data;
    // An answer of another length counts as a failure too, so out is either filled completely or
    // left untouched.
    if (!link_.command(read, data) || data.size() != kMifareBlockSize) {
        inactive_ = true;
        return false;
    }
    std::copy(data.begin(), data.end(), out.begin());
    return true;
}

// The data must not exceed kMifareBlockSize, the room after the five header bytes; both callers
// guarantee it through their fixed-size spans.
bool PcscFamily::updateBinary(std::uint8_t address, std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, 5 + kMifareBlockSize> update{kClass, kUpdateBinary, 0, address,
                                                          static_cast<std::uint8_t>(data.size())};
    std::copy(data.begin(), data.end(), update.begin() + 5);
    std::span<const std::uint8_t> unused;
    // Only the header and the data given are sent, so a write shorter than a block does not carry
    // the buffer's zero tail.
    if (link_.command(std::span(update).first(5 + data.size()), unused))
        return true;
    inactive_ = true;
    return false;
}

bool PcscFamily::readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out)
{
    return readBinary(block, out);
}

bool PcscFamily::writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data)
{
    return updateBinary(block, data);
}

bool PcscFamily::readPages(std::uint8_t page, std::span<std::uint8_t, kPageReadSize> out)
{
    return readBinary(page, out);
}

bool PcscFamily::writePage(std::uint8_t page, std::span<const std::uint8_t, kPageSize> data)
{
    return updateBinary(page, data);
}

// This and the other tag-specific commands below refuse without sending anything, and leave
// inactive_ alone, so the card stays usable.
bool PcscFamily::getVersion(IBuffer&)
{
    return false;
}

bool PcscFamily::fastRead(std::uint8_t, std::uint8_t, IBuffer&)
{
    return false;
}

bool PcscFamily::readCounter(IBuffer&)
{
    return false;
}

bool PcscFamily::passwordAuthentication(std::span<const std::uint8_t, 4>, IBuffer&)
{
    return false;
}

bool PcscFamily::readSignature(IBuffer&)
{
    return false;
}

}  // namespace Dovrel
