/*
 * Builds ISO 15693 requests in frame_, sends them through the library's transparent exchange and
 * checks the answer, which replaces the request in the same buffer. setMode() fixes the flags and
 * the stored UID that most commands start from, so it shapes what later calls send. send() leaves
 * the answer's length in answerLength_ for takeAnswer(), which passes on what follows the flags
 * byte. The multi-tag inventory is the exception: it uses the library's own inventory and reports.
 */
#include "reader/family/rl8000/ae_iso15693.hpp"

#include <algorithm>

#include "reader/family/iso15693_frame.hpp"

namespace Dovrel {

namespace {

using namespace iso15693;

constexpr std::uint8_t kInventory = 0x01;
constexpr std::uint8_t kStayQuiet = 0x02;
constexpr std::uint8_t kReadSingle = 0x20;
constexpr std::uint8_t kWriteSingle = 0x21;
constexpr std::uint8_t kLockBlock = 0x22;
constexpr std::uint8_t kReadMultiple = 0x23;
constexpr std::uint8_t kWriteMultiple = 0x24;
constexpr std::uint8_t kSelect = 0x25;
constexpr std::uint8_t kResetToReady = 0x26;
constexpr std::uint8_t kWriteAfi = 0x27;
constexpr std::uint8_t kLockAfi = 0x28;
constexpr std::uint8_t kWriteDsfid = 0x29;
constexpr std::uint8_t kLockDsfid = 0x2A;
constexpr std::uint8_t kSystemInfo = 0x2B;
constexpr std::uint8_t kSecurityStatus = 0x2C;

constexpr std::uint8_t kModeNonAddressed = 0;
constexpr std::uint8_t kModeAddressed = 1;
constexpr std::uint8_t kModeSelected = 2;

// The first value that does not fit the AFI byte: 0 to 255 ask for that AFI, 256 and above for no
// AFI filter.
constexpr int kNoAfi = 256;
constexpr std::uint8_t kMaxMaskBits = 64;
constexpr std::uint32_t kMaxMultipleWrite = 680;

// The library's side of an inventory and of a transparent frame.
constexpr std::uint8_t kInventoryType = 2;
constexpr std::uint8_t kFirstReport = 1;
constexpr std::uint8_t kNextReport = 2;
constexpr std::uint8_t kAnyTagType = 0;
constexpr std::uint8_t kAddCrc = 1;
constexpr std::uint8_t kCheckCrc = 1;

// Error-free answers of these commands are long enough with: flags, DSFID, UID; flags and one block of
// at least 4 bytes; flags and one status byte; flags and the 14 bytes of system information.
constexpr int kInventoryAnswer = 10;
constexpr int kBlockAnswer = 5;
constexpr int kSecurityAnswer = 2;
constexpr int kSystemInfoAnswer = 15;

// Stay quiet and select address the UID given, never the selected tag.
std::uint8_t addressedFlags(std::uint8_t baseFlags)
{
    // Select is cleared as well as address set, because the current mode may be the selected one.
    return static_cast<std::uint8_t>((baseFlags | kFlagAddress) & ~kFlagSelect);
}

}  // namespace

bool AEIso15693::setMode(std::uint8_t mode, const Iso15693Uid& uid, bool dataRate, bool subCarrier)
{
    // Assigned rather than combined, so the address or select flag of an earlier mode does not
    // linger.
    baseFlags_ = static_cast<std::uint8_t>((subCarrier ? kFlagSubCarrier : 0) | (dataRate ? kFlagDataRate : 0));
    switch (mode) {
        case kModeNonAddressed:
            return true;
        case kModeAddressed:
            // Only addressed mode replaces the stored UID; the other modes ignore the uid
            // argument.
            storedUid_ = uid;
            baseFlags_ |= kFlagAddress;
            return true;
        case kModeSelected:
            baseFlags_ |= kFlagSelect;
            return true;
        default:
            return false;
    }
}

// Appends to records and returns how many were added. A limit below 1 means no limit, and 0 is
// also the result when the list or the inventory fails.
int AEIso15693::inventory(std::vector<Iso15693Tag>& records, int limit, int afi, bool nb16Slots)
{
    const RfidLibrary& library = rfidLibrary();
    RfidHandle list = library.createInventoryList();
    if (list == nullptr)
        return 0;
    library.vicinityInventoryParameters(list, kAnyTagType, afi < kNoAfi ? 1 : 0, static_cast<std::uint8_t>(afi),
                                        nb16Slots ? 1 : 0);
    int count = 0;
    if (library.tagInventory(device_.handle(), kInventoryType, 0, nullptr, list) == 0) {
        // The limit counts parsed reports only, so one that fails to parse does not use up a
        // place.
        for (RfidHandle report = library.tagReport(device_.handle(), kFirstReport);
             report != nullptr && (limit < 1 || count < limit);
             report = library.tagReport(device_.handle(), kNextReport)) {
            std::uint32_t aip = 0, tagType = 0, antenna = 0;
            Iso15693Tag tag;
            Iso15693Uid uid{};
            if (library.parseVicinityReport(report, &aip, &tagType, &antenna, &tag.dsfid, uid.data()) != 0)
                continue;
            // The library gives the UID as it travels; the record holds it most significant byte first.
            std::reverse_copy(uid.begin(), uid.end(), tag.uid.begin());
            records.push_back(tag);
            ++count;
        }
    }
    library.destroyList(list);
    return count;
}

std::uint8_t AEIso15693::inventoryOne(Iso15693Tag& result, int afi, std::uint64_t mask, std::uint8_t maskBits,
                                      bool nb16Slots)
{
    // The mask arrives in a 64-bit value, so a longer one could not be supplied by the loop below.
    if (maskBits > kMaxMaskBits)
        return kBadParameter;
    // With the inventory flag, the select and address bits of the mode mean AFI and one slot.
    auto flags = static_cast<std::uint8_t>((baseFlags_ & ~(kFlagAfi | kFlagOneSlot)) | kFlagInventory);
    if (afi < kNoAfi)
        flags |= kFlagAfi;
    if (!nb16Slots)
        flags |= kFlagOneSlot;
    Iso15693Request request(frame_.data(), flags, kInventory);
    if (flags & kFlagAfi)
        request.byte(static_cast<std::uint8_t>(afi));
    request.byte(maskBits);
    // Sends the mask's low byte first, rounding the bits up to whole bytes: 12 bits of 0xABC go
    // out as BC 0A, and 0 bits send no mask byte.
    for (int i = 0; i < (maskBits + 7) / 8; ++i)
        request.byte(static_cast<std::uint8_t>(mask >> (8 * i)));
    const std::uint8_t status = send(request.length(), kInventoryAnswer);
    if (status == kOk) {
        // Byte 0 holds the flags, byte 1 the DSFID, and the UID starts at byte 2. The minimum of
        // 10 passed to send() covers them all, and result is left alone on failure.
        result.dsfid = frame_[1];
        std::copy_n(frame_.begin() + 2, result.uid.size(), result.uid.begin());
    }
    return status;
}

std::uint8_t AEIso15693::stayQuiet(const Iso15693Uid& uid)
{
    Iso15693Request request(frame_.data(), addressedFlags(baseFlags_), kStayQuiet);
    request.addressedTo(uid);
    // The command has no answer: silence, and the no-answer code of a tag that answers all the same,
    // are success.
    const std::uint8_t status = send(request.length());
    return status == kNoAnswer ? kOk : status;
}

// Appends the block to out, so that a caller can collect successive blocks in one buffer. With the
// option flag, an ISO 15693 tag puts the block's security status before its data, and that byte is
// appended too.
std::uint8_t AEIso15693::readSingleBlock(bool option, std::uint8_t block, IBuffer& out)
{
    Iso15693Request request(frame_.data(), flagsWithOption(option), kReadSingle);
    request.addressedTo(storedUid_).byte(block);
    return takeAnswer(send(request.length(), kBlockAnswer), out, true);
}

std::uint8_t AEIso15693::writeSingleBlock(std::uint8_t block, const std::uint8_t* data, std::uint32_t length)
{
    Iso15693Request request(frame_.data(), baseFlags_, kWriteSingle);
    request.addressedTo(storedUid_).byte(block).bytes(data, static_cast<std::uint8_t>(length));
    return send(request.length());
}

// Locking is permanent: ISO 15693 defines no command that makes a locked block writable again.
std::uint8_t AEIso15693::lockBlock(std::uint8_t block)
{
    return withByte(kLockBlock, block);
}

std::uint8_t AEIso15693::readMultipleBlocks(bool option, std::uint8_t first, std::uint16_t count, IBuffer& out)
{
    Iso15693Request request(frame_.data(), flagsWithOption(option), kReadMultiple);
    // The protocol carries the number of blocks less one: a count of 4 is sent as 3, and 256 as
    // FF. The count must therefore be 1 to 256, here and in the other multiple-block commands.
    request.addressedTo(storedUid_).byte(first).byte(static_cast<std::uint8_t>(count - 1));
    return takeAnswer(send(request.length(), kBlockAnswer), out, true);
}

std::uint8_t AEIso15693::writeMultipleBlocks(std::uint8_t first, std::uint16_t count, const std::uint8_t* data,
                                             std::uint32_t length)
{
    // Checked before anything is written, since the request is built in the fixed frame buffer.
    // The length should be count times the tag's block size.
    if (length > kMaxMultipleWrite)
        return kBadParameter;
    Iso15693Request request(frame_.data(), baseFlags_, kWriteMultiple);
    request.addressedTo(storedUid_).byte(first).byte(static_cast<std::uint8_t>(count - 1)).bytes(data, length);
    return send(request.length());
}

// Addresses the UID given and changes neither the stored UID nor the mode. Later commands carry
// the select flag only after setMode() has been called with the selected mode.
std::uint8_t AEIso15693::selectTag(const Iso15693Uid& uid)
{
    Iso15693Request request(frame_.data(), addressedFlags(baseFlags_), kSelect);
    request.addressedTo(uid);
    return send(request.length());
}

std::uint8_t AEIso15693::resetToReady()
{
    return plain(kResetToReady);
}

std::uint8_t AEIso15693::writeAfi(std::uint8_t afi)
{
    return withByte(kWriteAfi, afi);
}

std::uint8_t AEIso15693::lockAfi()
{
    return plain(kLockAfi);
}

std::uint8_t AEIso15693::writeDsfid(std::uint8_t dsfid)
{
    return withByte(kWriteDsfid, dsfid);
}

std::uint8_t AEIso15693::lockDsfid()
{
    return plain(kLockDsfid);
}

std::uint8_t AEIso15693::getSystemInfo(Iso15693SystemInfo& out)
{
    Iso15693Request request(frame_.data(), baseFlags_, kSystemInfo);
    request.addressedTo(storedUid_);
    // The minimum length makes sure the information is complete before it is copied from behind
    // the flags byte; on failure out keeps its contents.
    const std::uint8_t status = send(request.length(), kSystemInfoAnswer);
    if (status == kOk)
        std::copy_n(frame_.begin() + 1, out.size(), out.begin());
    return status;
}

std::uint8_t AEIso15693::getBlockSecurityStatus(std::uint8_t first, std::uint16_t count, IBuffer& out)
{
    Iso15693Request request(frame_.data(), baseFlags_, kSecurityStatus);
    request.addressedTo(storedUid_).byte(first).byte(static_cast<std::uint8_t>(count - 1));
    // Unlike the block reads, this replaces what out held, with one status byte for each block.
    return takeAnswer(send(request.length(), kSecurityAnswer), out, false);
}

// The same buffer carries the request out and the answer in. The library adds the request's CRC
// and checks the answer's, so length must not count one. A failed exchange returns 0, just as an
// empty answer would.
int AEIso15693::transparentTransceive(std::uint8_t* frame, int length, int capacity)
{
    auto received = static_cast<std::uint32_t>(capacity);
    if (rfidLibrary().transceiveVicinity(device_.handle(), nullptr, kAddCrc, kCheckCrc, frame,
                                         static_cast<std::uint32_t>(length), 0, frame, &received, 0) != 0)
        return 0;
    // Capped so that callers never look past the buffer, whatever count the library reports.
    return static_cast<int>(std::min(received, static_cast<std::uint32_t>(capacity)));
}

// Shared by the commands without a parameter: reset to ready and the AFI and DSFID locks.
std::uint8_t AEIso15693::plain(std::uint8_t command)
{
    Iso15693Request request(frame_.data(), baseFlags_, command);
    request.addressedTo(storedUid_);
    return send(request.length());
}

// The parameter follows the address part whatever it means: a block number for lockBlock(), the
// new value for writeAfi() and writeDsfid().
std::uint8_t AEIso15693::withByte(std::uint8_t command, std::uint8_t parameter)
{
    Iso15693Request request(frame_.data(), baseFlags_, command);
    request.addressedTo(storedUid_).byte(parameter);
    return send(request.length());
}

// The request in frame_ is gone after this call. A command that expects data passes the shortest
// error-free answer as minLength, so that a truncated one is not taken for success.
std::uint8_t AEIso15693::send(int length, int minLength)
{
    answerLength_ = transparentTransceive(frame_.data(), length, kFrameSize);
    return answerResult(frame_.data(), answerLength_, minLength);
}

std::uint8_t AEIso15693::flagsWithOption(bool option) const
{
    // Sets or clears the flag in a copy, so one read's option does not carry over to later
    // commands.
    return static_cast<std::uint8_t>(option ? baseFlags_ | kFlagOption : baseFlags_ & ~kFlagOption);
}

// Must directly follow send(), since it reads the frame and length that call left behind. An
// answer of 5 bytes hands on 4, without the flags. Errors pass through with out untouched, and
// kRefused reports that out could not take the data.
std::uint8_t AEIso15693::takeAnswer(std::uint8_t result, IBuffer& out, bool append)
{
    if (result != kOk)
        return result;
    const std::uint8_t* data = frame_.data() + 1;
    const auto length = static_cast<std::uint32_t>(answerLength_ - 1);
    return (append ? out.append(data, length) : out.assign(data, length)) ? kOk : kRefused;
}

}  // namespace Dovrel
