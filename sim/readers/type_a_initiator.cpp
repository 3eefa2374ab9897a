/*
 * Plays the reader's side of ISO 14443-A on the field: it narrows the answering cards down to one,
 * selects it level by level, and exchanges APDUs with it in ISO 14443-4 blocks. The steps build on
 * each other: a request makes cards ready, selection leaves one active, and rats() then opens the
 * link that exchange() needs. Block number, card frame size and link state are kept between calls,
 * while failures on the air come back as nullopt.
 */
#include "sim/readers/type_a_initiator.hpp"

#include <algorithm>

#include "sim/field/iso14443_4_block.hpp"
#include "sim/field/iso14443_4_target.hpp"

namespace sim {

namespace {

constexpr std::uint8_t kRatsFsd256Cid0 = 0x80;
constexpr std::size_t kMaxResponse = 0xFFFF;

// The mask ignores the block number (bit 0) and the CID flag (bit 3), so A2, A3 and AA pass, while
// a NAK such as B2 does not.
bool isAck(std::uint8_t pcb)
{
    return (pcb & 0xF6) == 0xA2;
}

}  // namespace

LevelBytes withBcc(std::span<const std::uint8_t> four)
{
    LevelBytes out{four[0], four[1], four[2], four[3], 0};
    out[4] = out[0] ^ out[1] ^ out[2] ^ out[3];
    return out;
}

std::optional<LevelBytes> TypeAInitiator::resolveLevel(int level, LevelBytes known, int knownBits)
{
    // A level is 40 bits, four bytes and their BCC. A collision in the very last bit leaves
    // nothing to ask for and ends in nullopt.
    while (knownBits < 40) {
        const auto answer = field_.anticollision(level, known, knownBits);
        if (!answer)
            return std::nullopt;
        if (answer->collisionBit < 0) {
            const auto& bytes = answer->bits;
            if ((bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]) != bytes[4])
                return std::nullopt;
            return bytes;
        }
        const int bit = answer->collisionBit;
        known = answer->bits;
        // Bits count from the lowest of each byte: a collision at bit 10 sets 0x04 in byte 1, and
        // the next round asks with 11 known bits.
        known[bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
        knownBits = bit + 1;
    }
    return std::nullopt;
}

std::optional<TypeAInitiator::Selected> TypeAInitiator::selectCard(std::optional<LevelBytes> firstLevel)
{
    Selected selected;
    for (int level = 1; level <= 3; ++level) {
        const auto bytes = (level == 1 && firstLevel) ? firstLevel : resolveLevel(level);
        if (!bytes)
            return std::nullopt;
        if (level == 1)
            selected.firstLevel = *bytes;
        const auto sak = selectLevel(level, *bytes);
        if (!sak)
            return std::nullopt;
        const bool more = *sak & kSakCascadeBit;
        // While more levels follow, the first byte is the cascade tag and is dropped, so UIDs come
        // out as 4, 3 + 4 = 7 or 3 + 3 + 4 = 10 bytes.
        selected.uid.insert(selected.uid.end(), bytes->begin() + (more ? 1 : 0), bytes->begin() + 4);
        if (!more) {
            selected.sak = *sak;
            return selected;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> TypeAInitiator::selectUid(std::span<const std::uint8_t> uid)
{
    if (uid.size() != 4 && uid.size() != 7 && uid.size() != 10)
        return std::nullopt;
    // Integer division turns 4, 7 and 10 bytes into 1, 2 and 3 levels.
    const int levels = static_cast<int>(uid.size() / 3);
    std::optional<std::uint8_t> sak;
    for (int level = 1; level <= levels; ++level) {
        sak = selectLevel(level, cascadeLevel(uid, level));
        if (!sak)
            return std::nullopt;
    }
    return sak;
}

void TypeAInitiator::haltAndRequest()
{
    field_.halt();
    // Halted cards ignore a REQA. The ATQA is dropped: with no idle card left, the next
    // selectCard() returns nullopt, which is how an inventory loop ends.
    field_.request(false);
}

std::optional<Bytes> TypeAInitiator::rats()
{
    auto ats = field_.rats(kRatsFsd256Cid0);
    if (!ats)
        return std::nullopt;
    // T0 follows TL; its low nibble is the card's frame size index (default 2: 32 bytes).
    cardFrameSize_ = ats->size() > 1 ? frameSizeForIndex((*ats)[1] & 0x0F) : frameSizeForIndex(2);
    blockNumber_ = 0;
    connected_ = true;
    return ats;
}

std::optional<Bytes> TypeAInitiator::exchange(std::span<const std::uint8_t> apdu)
{
    if (!connected_)
        return std::nullopt;
    const std::size_t room = cardFrameSize_ - block::kOverhead;
    std::size_t sent = 0;
    std::optional<Bytes> answer;
    bool more = false;
    // Runs at least once, so an empty APDU still goes out as one block. With room for 29 bytes, 70
    // bytes go as 29, 29 and 12.
    do {
        const std::size_t piece = std::min(room, apdu.size() - sent);
        more = sent + piece < apdu.size();
        block_.assign(1, block::iBlockPcb(blockNumber_, more));
        block_.insert(block_.end(), apdu.begin() + static_cast<std::ptrdiff_t>(sent),
                      apdu.begin() + static_cast<std::ptrdiff_t>(sent + piece));
        sent += piece;
        answer = field_.block(block_);
        if (!answer || answer->empty())
            return std::nullopt;
        if (more) {
            // The acknowledgement must repeat the number of the block just sent. The last block is
            // not counted on here, because the card's answer carries that same number.
            if (!isAck((*answer)[0]) || ((*answer)[0] & 1) != blockNumber_)
                return std::nullopt;
            blockNumber_ ^= 1;
        }
    } while (more);
    Bytes response;
    for (;;) {
        const std::uint8_t pcb = (*answer)[0];
        if (!block::isIBlock(pcb) || (pcb & 1) != blockNumber_)
            return std::nullopt;
        blockNumber_ ^= 1;
        response.insert(response.end(), answer->begin() + 1, answer->end());
        if (!(pcb & block::kChaining))
            return response;
        // Tested before the next block is asked for, so a card that keeps chaining cannot make the
        // response grow without end.
        if (response.size() > kMaxResponse)
            return std::nullopt;
        // Carries the number already moved on, which the card's next block must then show.
        block_.assign(1, static_cast<std::uint8_t>(0xA2 | blockNumber_));
        answer = field_.block(block_);
        if (!answer || answer->empty())
            return std::nullopt;
    }
}

void TypeAInitiator::deselect()
{
    if (connected_) {
        block_.assign(1, 0xC2);
        field_.block(block_);
        connected_ = false;
    } else {
        field_.halt();
    }
}

void TypeAInitiator::rfReset()
{
    field_.powerCycle();
    // The link is lost with the field, so exchange() refuses until a new rats(), which also sets
    // the block number and frame size afresh.
    connected_ = false;
}

}  // namespace sim
