/*
 * Keeps the card as an array of 16-byte blocks and answers reader frames through a small state
 * machine. A successful authenticate() opens a session on one sector, and command() refuses blocks
 * outside it. WRITE and the value operations take two frames: the first checks the rights and sets
 * pending_ and pendingBlock_, and the next goes to finishPending() whatever its first byte is. A
 * value result waits in valueBuffer_ until transfer() stores it in a block. Access conditions are
 * decoded from the trailer each time they are needed, so a trailer write governs the very next
 * command.
 */
#include "sim/memcards/mifare_classic_card.hpp"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

using namespace mifare;

// Only the first three bytes go through decodeAccessBits(); the fourth is stored and read along
// with them.
constexpr std::array<std::uint8_t, 4> kTransportAccess{0xFF, 0x07, 0x80, 0x69};
constexpr std::size_t kKeyBOffset = 10;
constexpr std::size_t kAccessOffset = 6;
constexpr std::size_t kAccessSize = 4;
// Manufacturer data after the UID, SAK and ATQA in block 0.
constexpr std::array<std::uint8_t, 8> kManufacturerData{0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};

// The shifts are done in int, so the cast brings a result with the top bit set back to unsigned.
// Bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
}

void putLittleEndian32(std::uint32_t value, std::uint8_t* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A value block: the value, its inverse and the value again (little-endian), then an address byte,
// its inverse, the address and its inverse.
bool isValueBlock(const MifareBlock& b)
{
    // Value 5 at address 4 is 05 00 00 00, FA FF FF FF, 05 00 00 00, 04 FB 04 FB.
    const std::uint32_t value = littleEndian32(b.data());
    // ~b[12] is promoted to int and would come out negative, so without the cast it could not
    // equal a byte. Byte 15 may be compared with byte 13 because that one has just been proved the
    // inverse.
    return littleEndian32(b.data() + 4) == ~value && littleEndian32(b.data() + 8) == value &&
           b[13] == static_cast<std::uint8_t>(~b[12]) && b[14] == b[12] && b[15] == b[13];
}

// Produces exactly the layout isValueBlock() accepts, so a transferred result can be the source of
// another value operation.
MifareBlock valueBlock(std::uint32_t value, std::uint8_t address)
{
    MifareBlock b{};
    putLittleEndian32(value, b.data());
    putLittleEndian32(~value, b.data() + 4);
    putLittleEndian32(value, b.data() + 8);
    b[12] = b[14] = address;
    b[13] = b[15] = static_cast<std::uint8_t>(~address);
    return b;
}

// The fields follow the UID without gaps, so their place depends on its length. With 4 bytes the
// check byte lands at 4, the SAK at 5, the ATQA at 6 and 7, and all eight manufacturer bytes fill
// 8 to 15. With 7 bytes there is no check byte, the SAK is at 7, and only six manufacturer bytes
// fit.
MifareBlock manufacturerBlock(std::span<const std::uint8_t> uid, std::uint8_t sak, std::array<std::uint8_t, 2> atqa)
{
    MifareBlock b{};
    std::size_t at = std::min(uid.size(), std::size_t{10});
    std::copy_n(uid.begin(), at, b.begin());
    if (uid.size() == 4)
        b[at++] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    b[at++] = sak;
    b[at++] = atqa[0];
    b[at++] = atqa[1];
    std::copy_n(kManufacturerData.begin(), std::min(kManufacturerData.size(), b.size() - at), b.begin() + at);
    return b;
}

}  // namespace

MifareClassicCard::MifareClassicCard(Size size, std::span<const std::uint8_t> uid, std::uint8_t sak,
                                     std::array<std::uint8_t, 2> atqa, const MifareClassicPreset& preset)
{
    const int sectors = size == Size::k1 ? 16 : 40;
    // The first block of the sector after the last one equals the block count: 64 for 16 sectors,
    // and 32 * 4 + 8 * 16 = 256 for 40.
    blocks_.assign(static_cast<std::size_t>(firstBlock(sectors)), MifareBlock{});
    for (int sector = 0; sector < sectors; ++sector) {
        auto& trailer = blocks_[static_cast<std::size_t>(trailerOf(sector))];
        // FF everywhere sets both keys at once; the access bytes are then laid over the middle.
        trailer.fill(0xFF);
        std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer.begin() + kAccessOffset);
    }
    blocks_[0] = manufacturerBlock(uid, sak, atqa);
    for (const auto& s : preset.sectors) {
        // Sectors the chosen size does not have are skipped, so a preset for 40 sectors can be
        // loaded into a card with 16.
        if (s.sector >= sectors)
            continue;
        auto& trailer = blocks_[static_cast<std::size_t>(trailerOf(s.sector))];
        if (s.keyA)
            std::copy(s.keyA->begin(), s.keyA->end(), trailer.begin());
        if (s.access)
            std::copy(s.access->begin(), s.access->end(), trailer.begin() + kAccessOffset);
        if (s.keyB)
            std::copy(s.keyB->begin(), s.keyB->end(), trailer.begin() + kKeyBOffset);
    }
    for (const auto& b : preset.blocks) {
        // Trailers change only through the sector entries above, and block 0 stays as built from
        // the UID.
        if (b.block == 0 || b.block >= blockCount() || isTrailer(b.block))
            continue;
        blocks_[b.block] = b.data;
    }
}

std::optional<std::array<std::uint8_t, 4>> MifareClassicCard::conditions(int sector) const
{
    const auto& trailer = blocks_[static_cast<std::size_t>(trailerOf(sector))];
    return decodeAccessBits(std::span<const std::uint8_t, 3>(trailer.data() + kAccessOffset, 3));
}

bool MifareClassicCard::authenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested)
{
    // Must be read before deactivate(), which clears the session.
    const bool underCrypto = session_.has_value();
    deactivate();
    // A plain authentication inside an open session fails and also ends that session, so the same
    // call repeated starts from a clean state.
    if (underCrypto && !nested)
        return false;
    if (block >= blockCount())
        return false;
    const int sector = sectorOf(block);
    if (!conditions(sector))
        return false;  // access bits out of format: the sector is blocked for good
    const auto& trailer = blocks_[static_cast<std::size_t>(trailerOf(sector))];
    // Key A starts at byte 0 of the trailer. A readable key B still authenticates here; allows()
    // is what then refuses it every command.
    const auto stored = trailer.begin() + (type == MifareKeyType::a ? 0 : kKeyBOffset);
    if (!std::equal(key.begin(), key.end(), stored))
        return false;
    session_ = Session{sector, type};
    return true;
}

// Runs at the start of every authentication too, so a value result cannot be carried into another
// sector. Stored blocks are untouched.
void MifareClassicCard::deactivate()
{
    session_.reset();
    pending_ = Pending::none;
    valueBuffer_.reset();
}

// Needs an open session, since session_ is dereferenced unchecked; command() makes sure of that
// first. With key A, a right of keyAOrB gives 3 & 1 and passes, while keyB gives 2 & 1 and fails.
bool MifareClassicCard::allows(int block, Keys keys) const
{
    const auto groups = conditions(sectorOf(block));
    if (!groups)
        return false;
    if (session_->key == MifareKeyType::b) {
        if (trailerRights((*groups)[3]).keyBRead != never)
            return false;
        return keys & keyB;
    }
    return keys & keyA;
}

MemoryAnswer MifareClassicCard::command(std::span<const std::uint8_t> frame)
{
    // Comes before any parsing because the second frame is raw data: its first byte may happen to
    // equal a command code.
    if (pending_ != Pending::none)
        return finishPending(frame);
    if (!session_ || frame.size() != 2)
        return MemoryAnswer::mute();  // only AUTH opens a session
    const int block = frame[1];
    // The block is checked before the command code, so an unknown code is mute only for a block of
    // the open sector and gets a NAK for others.
    if (block >= blockCount())
        return MemoryAnswer::nak(kNakInvalidArgument);
    if (sectorOf(block) != session_->sector)
        return MemoryAnswer::nak(kNakNotAllowed);
    const auto groups = conditions(session_->sector);
    if (!groups)
        return MemoryAnswer::nak(kNakNotAllowed);  // access bits written out of format
    const std::uint8_t group = (*groups)[accessGroupOf(block)];
    switch (frame[0]) {
        case 0x30:
            return read(block, group);
        case 0xA0:
            return startWrite(block, group);
        case 0xC1:
            return startValueOperation(Pending::increment, block, group);
        case 0xC0:
            return startValueOperation(Pending::decrement, block, group);
        case 0xC2:
            return startValueOperation(Pending::restore, block, group);
        case 0xB0:
            return transfer(block, group);
        default:
            return MemoryAnswer::mute();
    }
}

MemoryAnswer MifareClassicCard::read(int block, std::uint8_t group) const
{
    const auto& stored = blocks_[static_cast<std::size_t>(block)];
    if (!isTrailer(block)) {
        if (!allows(block, dataBlockRights(group).read))
            return MemoryAnswer::nak(kNakNotAllowed);
        return MemoryAnswer::bytes(Bytes(stored.begin(), stored.end()));
    }
    // Key A always reads as zeros, so does key B where it may not be read.
    const auto rights = trailerRights(group);
    // The right to read the access bits decides whether the trailer answers at all; key B's own
    // right only decides whether its bytes are filled in.
    if (!allows(block, rights.accessRead))
        return MemoryAnswer::nak(kNakNotAllowed);
    Bytes out(stored.size(), 0x00);
    std::copy_n(stored.begin() + kAccessOffset, kAccessSize, out.begin() + kAccessOffset);
    if (allows(block, rights.keyBRead))
        std::copy(stored.begin() + kKeyBOffset, stored.end(), out.begin() + kKeyBOffset);
    return MemoryAnswer::bytes(std::move(out));
}

MemoryAnswer MifareClassicCard::startWrite(int block, std::uint8_t group)
{
    if (block == 0)
        return MemoryAnswer::nak(kNakNotAllowed);  // the manufacturer block is read-only
    bool allowed = false;
    if (isTrailer(block)) {
        const auto rights = trailerRights(group);
        // One writable part is enough to accept the command. Which parts really change is settled
        // in writeTrailer() once the data is there.
        allowed =
            allows(block, rights.keyAWrite) || allows(block, rights.accessWrite) || allows(block, rights.keyBWrite);
    } else {
        allowed = allows(block, dataBlockRights(group).write);
    }
    if (!allowed)
        return MemoryAnswer::nak(kNakNotAllowed);
    pending_ = Pending::write;
    pendingBlock_ = block;
    return MemoryAnswer::ack();
}

MemoryAnswer MifareClassicCard::startValueOperation(Pending operation, int block, std::uint8_t group)
{
    if (isTrailer(block))
        return MemoryAnswer::nak(kNakNotAllowed);
    const auto rights = dataBlockRights(group);
    // Restore falls under the decrement right, as transfer does.
    if (!allows(block, operation == Pending::increment ? rights.increment : rights.decrement)) {
        return MemoryAnswer::nak(kNakNotAllowed);
    }
    // Checked in this first part so that finishPending() can take the number straight from the
    // block.
    if (!isValueBlock(blocks_[static_cast<std::size_t>(block)]))
        return MemoryAnswer::nak(kNakInvalidArgument);
    pending_ = operation;
    pendingBlock_ = block;
    return MemoryAnswer::ack();
}

MemoryAnswer MifareClassicCard::transfer(int block, std::uint8_t group)
{
    if (block == 0 || isTrailer(block))
        return MemoryAnswer::nak(kNakNotAllowed);
    if (!allows(block, dataBlockRights(group).decrement)) {
        return MemoryAnswer::nak(kNakNotAllowed);
    }
    if (!valueBuffer_)
        return MemoryAnswer::nak(kNakInvalidArgument);
    // The buffer is kept, so one result can go to several blocks of the sector. The target need
    // not hold a value block before.
    blocks_[static_cast<std::size_t>(block)] = *valueBuffer_;
    return MemoryAnswer::ack();
}

MemoryAnswer MifareClassicCard::finishPending(std::span<const std::uint8_t> frame)
{
    // Cleared before the length checks: a frame of the wrong size drops the operation, and the one
    // after it is read as a new command.
    const Pending operation = std::exchange(pending_, Pending::none);
    auto& stored = blocks_[static_cast<std::size_t>(pendingBlock_)];
    if (operation == Pending::write) {
        if (frame.size() != stored.size())
            return MemoryAnswer::mute();
        if (isTrailer(pendingBlock_)) {
            // Dereferencing conditions() relies on command() having decoded the same trailer in
            // the first part, with no block changed since.
            writeTrailer(pendingBlock_, (*conditions(session_->sector))[3], frame);
        } else {
            std::copy(frame.begin(), frame.end(), stored.begin());
        }
        return MemoryAnswer::ack();
    }
    // Restore also needs a four-byte operand, though its content is ignored.
    if (frame.size() != 4)
        return MemoryAnswer::mute();
    const std::uint32_t operand = littleEndian32(frame.data());
    // Unsigned arithmetic wraps modulo 2^32: 5 minus 7 gives FFFFFFFE, the bit pattern of -2.
    std::uint32_t value = littleEndian32(stored.data());
    if (operation == Pending::increment)
        value += operand;
    if (operation == Pending::decrement)
        value -= operand;
    // The address byte comes from the source block, not from the later transfer target. The source
    // itself stays unchanged.
    valueBuffer_ = valueBlock(value, stored[12]);
    return MemoryAnswer::silent();
}

void MifareClassicCard::writeTrailer(int block, std::uint8_t group, std::span<const std::uint8_t> data)
{
    // Each part changes only where the authenticated key may write it; the rest keeps its bytes.
    const auto rights = trailerRights(group);
    auto& stored = blocks_[static_cast<std::size_t>(block)];
    // All three rights are settled before the first copy, because allows() decodes the stored
    // trailer and new access bytes would alter its answers. These locals hide the enumerators keyA
    // and keyB.
    const bool keyA = allows(block, rights.keyAWrite);
    const bool access = allows(block, rights.accessWrite);
    const bool keyB = allows(block, rights.keyBWrite);
    if (keyA)
        std::copy_n(data.begin(), kAccessOffset, stored.begin());
    // The bytes are stored without a format check. If a bit and its inverse disagree, conditions()
    // yields nullopt and the sector refuses every later command and authentication.
    if (access)
        std::copy_n(data.begin() + kAccessOffset, kAccessSize, stored.begin() + kAccessOffset);
    if (keyB)
        std::copy(data.begin() + kKeyBOffset, data.end(), stored.begin() + kKeyBOffset);
}

}  // namespace sim
