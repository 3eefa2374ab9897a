/*
 * Turns a request frame into an answer frame or into silence. onRequest() checks the CRC and
 * passes an inventory to inventory(); other requests go through the manufacturer, UID and state
 * checks to the virtual execute(), which works on the memory, locks and state. Answers are built
 * without a CRC, which onRequest() and onNextSlot() append last. In a 16-slot inventory the answer
 * may have to wait: inventory() leaves the number of slots in slotsToWait_, onNextSlot() counts it
 * down, and a new request or a power loss cancels it.
 */
#include "sim/vicinity/iso15693_tag.hpp"

#include <algorithm>

#include "sim/vicinity/codes.hpp"
#include "sim/vicinity/crc.hpp"

namespace sim {

namespace {

using namespace iso15693;

constexpr std::size_t kUidSize = 8;
constexpr std::uint8_t kSecurityLocked = 0x01;
// DSFID, AFI, memory size and IC reference are all present.
constexpr std::uint8_t kAllSystemInformation = 0x0F;

bool isCustom(std::uint8_t code)
{
    return code >= command::firstCustom && code <= command::lastCustom;
}

// The AFI rule of an inventory: 0 asks every tag; X0 asks family X whatever the sub-family; any other
// value asks only tags with exactly that AFI.
bool afiMatches(std::uint8_t asked, std::uint8_t own)
{
    if (asked == 0 || asked == own)
        return true;
    // Asking 30 reaches a tag with AFI 35, since both have the upper digit 3; asking 31 does not
    // reach it.
    return (asked & 0x0F) == 0 && (asked >> 4) == (own >> 4);
}

std::uint64_t uidValue(const Iso15693Tag::Uid& uid)
{
    // Starts at the last byte so that byte 0 ends up lowest. Bit 0 of the result is then the first
    // bit an inventory mask compares.
    std::uint64_t value = 0;
    for (std::size_t i = kUidSize; i-- > 0;)
        value = value << 8 | uid[i];
    return value;
}

}  // namespace

bool Iso15693Tag::Request::option() const
{
    return flags & kFlagOption;
}
bool Iso15693Tag::Request::addressed() const
{
    return flags & kFlagAddress;
}

Iso15693Tag::Iso15693Tag(std::span<const std::uint8_t> uid, const VicinityProfile& profile) :
    dsfid_(profile.dsfid),
    afi_(profile.afi),
    dsfidLocked_(profile.dsfidLocked),
    afiLocked_(profile.afiLocked),
    blockSize_(profile.blockSize),
    blockCount_(profile.blockCount),
    memory_(profile.blockSize * profile.blockCount, 0),
    blockLocked_(profile.blockCount, false),
    icReference_(profile.icReference)
{
    // Reads exactly eight bytes, so `uid` must hold at least that many.
    std::reverse_copy(uid.begin(), uid.begin() + kUidSize, uid_.begin());
    // Blocks the profile does not fill stay zero, and data beyond the memory is dropped.
    std::copy_n(profile.blocks.begin(), std::min(profile.blocks.size(), memory_.size()), memory_.begin());
    for (unsigned block : profile.lockedBlocks) {
        // A lock listed for a block outside the memory is ignored, as it would index past
        // blockLocked_.
        if (block < blockCount_)
            blockLocked_[block] = true;
    }
}

std::optional<Bytes> Iso15693Tag::onRequest(std::span<const std::uint8_t> frame)
{
    slotsToWait_ = 0;  // a new request ends any inventory in progress
    // Flags, command and two CRC bytes are the least a request can have; this makes body[0] and
    // body[1] valid below.
    if (frame.size() < 4 || !crcValid(frame))
        return std::nullopt;
    const auto body = frame.first(frame.size() - 2);
    const std::uint8_t flags = body[0];
    const std::uint8_t code = body[1];
    auto rest = body.subspan(2);

    std::optional<Bytes> answer;
    // The bits 10 and 20 mean AFI and one slot here, but select and address without the inventory
    // flag, so they must not be tested before this branch.
    if (flags & kFlagInventory) {
        if (code == command::inventory)
            answer = inventory(flags, rest);
    } else if (code != command::inventory && !((flags & kFlagSelect) && (flags & kFlagAddress))) {
        if (isCustom(code)) {
            if (rest.empty() || rest[0] != manufacturer())
                return std::nullopt;
            // The manufacturer code stands in front of the UID, so it has to come off before the
            // address check.
            rest = rest.subspan(1);
        }
        if (flags & kFlagAddress) {
            if (rest.size() < kUidSize)
                return std::nullopt;
            if (!std::equal(uid_.begin(), uid_.end(), rest.begin())) {
                // A select for another tag sends a selected tag back to ready, silently.
                if (code == command::select && state_ == State::selected)
                    state_ = State::ready;
                return std::nullopt;
            }
            rest = rest.subspan(kUidSize);
        } else if ((flags & kFlagSelect) ? state_ != State::selected : state_ == State::quiet) {
            // Selected mode needs a selected tag; with neither flag, a ready or selected tag takes
            // the request and a quiet one ignores it. Addressed requests skip this test, which is
            // how a quiet tag can still be reached.
            return std::nullopt;
        }
        // Unsupported flags are reported only after the address and state checks, so a tag the
        // request was not meant for stays silent instead of sending an error.
        answer =
            (flags & (kFlagRfu | kFlagExtension)) ? failure(error::notRecognised) : execute(Request{flags, code, rest});
    }
    if (answer)
        appendCrc(*answer);
    return answer;
}

std::optional<Bytes> Iso15693Tag::onNextSlot()
{
    // With 3 slots to wait, two calls return nothing and the third answers. The count is then
    // zero, so further calls stay silent.
    if (slotsToWait_ == 0 || --slotsToWait_ > 0)
        return std::nullopt;
    Bytes answer = inventoryAnswer();
    appendCrc(answer);
    return answer;
}

void Iso15693Tag::powerOff(bool)
{
    state_ = State::ready;
    slotsToWait_ = 0;
}

std::optional<Bytes> Iso15693Tag::inventory(std::uint8_t flags, std::span<const std::uint8_t> parameters)
{
    // A tag never answers an inventory with an error: a malformed one goes unanswered.
    if (state_ == State::quiet)
        return std::nullopt;
    if (flags & kFlagAfi) {
        if (parameters.empty() || !afiMatches(parameters[0], afi_))
            return std::nullopt;
        parameters = parameters.subspan(1);
    }
    const bool oneSlot = flags & kFlagOneSlot;
    if (parameters.empty())
        return std::nullopt;
    const unsigned maskBits = parameters[0];
    // With 16 slots the mask ends at 60 bits, because the four UID bits above it choose the slot.
    // The mask comes in whole bytes: 12 bits need 2, making 3 bytes with the length.
    if (maskBits > (oneSlot ? 64u : 60u) || parameters.size() != 1 + (maskBits + 7) / 8)
        return std::nullopt;
    std::uint64_t mask = 0;
    // The mask arrives least significant byte first, so it is read from the end; index 0 is its
    // length.
    for (std::size_t i = parameters.size() - 1; i >= 1; --i)
        mask = mask << 8 | parameters[i];
    const std::uint64_t uid = uidValue(uid_);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. A length of 12 gives
    // FFF, and 0 gives an empty mask that every UID matches.
    const std::uint64_t maskOfBits = maskBits == 64 ? ~0ULL : (1ULL << maskBits) - 1;
    if ((uid & maskOfBits) != (mask & maskOfBits))
        return std::nullopt;
    if (!oneSlot) {
        // For a UID value ending in 1234 and an 8-bit mask, 34 has to match and the slot is 2.
        // Slot 0 is the current one and is answered at once.
        const int slot = static_cast<int>((uid >> maskBits) & 0x0F);
        if (slot > 0) {
            slotsToWait_ = slot;
            return std::nullopt;
        }
    }
    return inventoryAnswer();
}

Bytes Iso15693Tag::inventoryAnswer() const
{
    Bytes answer(2 + kUidSize);
    answer[1] = dsfid_;
    std::copy(uid_.begin(), uid_.end(), answer.begin() + 2);
    return answer;
}

std::optional<Bytes> Iso15693Tag::execute(const Request& request)
{
    const auto& p = request.parameters;
    switch (request.command) {
        case command::stayQuiet:
            // Without an address the command changes nothing, so one request cannot quiet every
            // tag in the field.
            if (request.addressed())
                state_ = State::quiet;
            return std::nullopt;  // never answered
        case command::readSingleBlock:
            if (p.size() != 1)
                return failure(error::notRecognised);
            return readBlocks(request, p[0], 1);
        case command::readMultipleBlocks:
            if (p.size() != 2)
                return failure(error::notRecognised);
            // The count travels as one less than the number of blocks: 00 reads one block, FF
            // reads 256.
            return readBlocks(request, p[0], p[1] + 1u);
        case command::writeSingleBlock:
            if (p.size() != 1 + blockSize_)
                return failure(error::notRecognised);
            return writeBlocks(request, p[0], 1);
        case command::writeMultipleBlocks:
            // The first test makes sure p[1] exists before the second uses it. With 4-byte blocks
            // and p[1] = 02, three blocks need 2 + 12 = 14 parameter bytes.
            if (p.size() < 2 || p.size() != 2 + (p[1] + 1u) * blockSize_)
                return failure(error::notRecognised);
            return writeBlocks(request, p[0], p[1] + 1u);
        case command::lockBlock:
            if (p.size() != 1)
                return failure(error::notRecognised);
            // Must come before the lock test, which uses the block number as an index.
            if (!blocksExist(p[0], 1))
                return failure(error::blockNotAvailable);
            if (blockLocked_[p[0]])
                return failure(error::alreadyLocked);
            blockLocked_[p[0]] = true;
            return success();
        case command::select:
            if (!request.addressed())
                return std::nullopt;
            state_ = State::selected;
            return success();
        case command::resetToReady:
            state_ = State::ready;
            return success();
        case command::writeAfi:
        case command::writeDsfid: {
            if (p.size() != 1)
                return failure(error::notRecognised);
            const bool afi = request.command == command::writeAfi;
            if (afi ? afiLocked_ : dsfidLocked_)
                return failure(error::locked);
            (afi ? afi_ : dsfid_) = p[0];
            return success();
        }
        case command::lockAfi:
        case command::lockDsfid: {
            if (!p.empty())
                return failure(error::notRecognised);
            // A reference, so that setting it below changes the lock of the tag itself.
            bool& locked = request.command == command::lockAfi ? afiLocked_ : dsfidLocked_;
            if (locked)
                return failure(error::alreadyLocked);
            locked = true;
            return success();
        }
        case command::getSystemInformation:
            if (!p.empty())
                return failure(error::notRecognised);
            return systemInformation();
        case command::getBlockSecurityStatus: {
            if (p.size() != 2)
                return failure(error::notRecognised);
            const unsigned first = p[0], count = p[1] + 1u;
            if (!blocksExist(first, count))
                return failure(error::blockNotAvailable);
            Bytes answer{0x00};
            for (unsigned b = first; b < first + count; ++b)
                answer.push_back(blockLocked_[b] ? kSecurityLocked : 0);
            return answer;
        }
        default:
            return failure(error::notSupported);
    }
}

bool Iso15693Tag::blocksExist(unsigned first, unsigned count) const
{
    // Both values stem from single bytes, at most 255 + 256, so the sum cannot overflow. Blocks 10
    // and 11 need a memory of at least 12.
    return first + count <= blockCount_;
}

std::optional<Bytes> Iso15693Tag::readBlocks(const Request& request, unsigned first, unsigned count) const
{
    if (!blocksExist(first, count))
        return failure(error::blockNotAvailable);
    Bytes answer{0x00};
    for (unsigned b = first; b < first + count; ++b) {
        // The option flag asks for each block's security status in front of its data.
        if (request.option())
            answer.push_back(blockLocked_[b] ? kSecurityLocked : 0);
        // Blocks lie one after another without gaps: block 3 of a tag with 4-byte blocks starts at
        // offset 12.
        const auto from = memory_.begin() + static_cast<std::ptrdiff_t>(b * blockSize_);
        answer.insert(answer.end(), from, from + blockSize_);
    }
    return answer;
}

std::optional<Bytes> Iso15693Tag::writeBlocks(const Request& request, unsigned first, unsigned count)
{
    if (!blocksExist(first, count))
        return failure(error::blockNotAvailable);
    // The locks are checked in a loop of their own, so a locked block late in the range leaves the
    // earlier ones untouched.
    for (unsigned b = first; b < first + count; ++b) {
        if (blockLocked_[b])
            return failure(error::locked);  // nothing is written
    }
    // A single write has just the block number before its data, a multiple write also the count.
    // execute() has matched the length to the block count, so the copy stays inside memory_.
    const auto data = request.parameters.subspan(request.command == command::writeSingleBlock ? 1 : 2);
    std::copy(data.begin(), data.end(), memory_.begin() + static_cast<std::ptrdiff_t>(first * blockSize_));
    return success();
}

Bytes Iso15693Tag::systemInformation() const
{
    Bytes answer(2 + kUidSize + 5);
    answer[1] = kAllSystemInformation;
    std::copy(uid_.begin(), uid_.end(), answer.begin() + 2);
    // Block count and block size travel as one less than their value: 80 blocks of 4 bytes are
    // sent as 4F 03. This way 256 blocks still fit in a byte.
    const std::array<std::uint8_t, 5> rest{dsfid_, afi_, static_cast<std::uint8_t>(blockCount_ - 1),
                                           static_cast<std::uint8_t>((blockSize_ - 1) & 0x1F), icReference_};
    std::copy(rest.begin(), rest.end(), answer.begin() + 2 + kUidSize);
    return answer;
}

Bytes Iso15693Tag::success(std::span<const std::uint8_t> data)
{
    // The first byte stays zero, which tells the reader that no error code follows; without data
    // it is the whole answer.
    Bytes answer(1 + data.size());
    std::copy(data.begin(), data.end(), answer.begin() + 1);
    return answer;
}

Bytes Iso15693Tag::failure(std::uint8_t code)
{
    return Bytes{kAnswerError, code};
}

}  // namespace sim
