/*
 * Plays the card's side of ISO 14443-A activation as a state machine. A request makes the card
 * ready, one select per cascade level makes it active, and from there it takes memory commands or
 * enters the block protocol through RATS. Errors go through leave(), which picks idle or halt from
 * wokeFromHalt_ and ends the memory card's session.
 */
#include "sim/field/type_a_card.hpp"

#include <algorithm>

namespace sim {

// protocol_ exists only when there is an application, so onRats can test protocol_ alone before
// using both.
TypeACard::TypeACard(Identity identity, std::unique_ptr<CardApplication> application,
                     std::unique_ptr<MemoryCard> memory) :
    identity_(std::move(identity)),
    application_(std::move(application)),
    memory_(std::move(memory))
{
    if (application_)
        protocol_.emplace(*application_);
}

// Needs a UID of 4, 7 or 10 bytes and a level that it has. For 7 bytes, 7 / 3 = 2 levels: level 1
// is 88 and bytes 0..2, level 2 starts at 3 and takes bytes 3..6.
LevelBytes cascadeLevel(std::span<const std::uint8_t> uid, int n)
{
    LevelBytes out{};
    const bool last = n == static_cast<int>(uid.size() / 3);
    const std::size_t from = static_cast<std::size_t>(n - 1) * 3;
    if (last) {
        std::copy_n(uid.begin() + static_cast<std::ptrdiff_t>(from), 4, out.begin());
    } else {
        out[0] = kCascadeTag;
        std::copy_n(uid.begin() + static_cast<std::ptrdiff_t>(from), 3, out.begin() + 1);
    }
    out[4] = out[0] ^ out[1] ^ out[2] ^ out[3];
    return out;
}

std::optional<Atqa> TypeACard::onRequest(bool wakeUp)
{
    if (state_ == State::protocol)
        return std::nullopt;  // an ISO 14443-4 card only hears blocks
    if (state_ == State::halt && !wakeUp)
        return std::nullopt;
    endSession();
    // Must run before state_ is overwritten. A repeated request to a ready or active card keeps
    // the flag, so a later error still returns it to halt.
    wokeFromHalt_ = state_ == State::halt || (wokeFromHalt_ && state_ != State::idle);
    state_ = State::ready;
    level_ = 1;
    return identity_.atqa;
}

std::optional<std::uint8_t> TypeACard::onSelect(int n, const LevelBytes& bytes)
{
    if (!readyAt(n))
        return std::nullopt;
    if (bytes != level(n)) {
        leave();
        return std::nullopt;
    }
    // For a 7-byte UID, level 1 answers 0x04, telling the reader to go on, and level 2 answers the
    // real SAK with that bit cleared.
    if (n < levelCount()) {
        level_ = n + 1;
        return kSakCascadeBit;
    }
    state_ = State::active;
    return static_cast<std::uint8_t>(identity_.sak & ~kSakCascadeBit);
}

void TypeACard::onUnexpected()
{
    if (state_ == State::ready || state_ == State::active)
        leave();
}

void TypeACard::onHalt()
{
    // Only an active card obeys; a ready one treats the halt as an error.
    if (state_ == State::active) {
        endSession();
        state_ = State::halt;
        wokeFromHalt_ = false;
    } else {
        onUnexpected();
    }
}

std::optional<Bytes> TypeACard::onRats(std::uint8_t parameter)
{
    if (state_ != State::active)
        return std::nullopt;
    if (!protocol_ || !(identity_.sak & kSakIso14443_4Bit)) {
        leave();
        return std::nullopt;
    }
    // Clears what an earlier session left in the application before the first block arrives. The
    // parameter's high nibble is the reader's frame size index.
    application_->reset();
    protocol_->start(frameSizeForIndex(parameter >> 4));
    state_ = State::protocol;
    return identity_.ats;
}

std::optional<Bytes> TypeACard::onBlock(std::span<const std::uint8_t> block)
{
    if (state_ != State::protocol)
        return std::nullopt;
    auto answer = protocol_->onBlock(block);
    // Checked after the block is handled, so the answer to a deselect is still returned. Besides
    // powerOff, this is the only way out of the protocol state.
    if (protocol_->deselected()) {
        state_ = State::halt;
        wokeFromHalt_ = false;
    }
    return answer;
}

std::optional<MemoryAnswer> TypeACard::onMemoryCommand(std::span<const std::uint8_t> frame)
{
    if (state_ != State::active)
        return std::nullopt;
    if (!memory_) {
        onUnexpected();  // a card without a memory model takes it as noise
        return std::nullopt;
    }
    auto answer = memory_->command(frame);
    // The answer, such as a NAK, still goes out although the card has left the active state.
    if (answer.dropsCard())
        leave();
    return answer;
}

bool TypeACard::onAuthenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested)
{
    if (state_ != State::active)
        return false;
    if (memory_ && memory_->authenticate(block, type, key, nested))
        return true;
    leave();
    return false;
}

void TypeACard::powerOff()
{
    if (application_)
        application_->reset();
    if (memory_)
        memory_->powerOff();
    // Set directly instead of through leave(), which could choose halt; a card without power
    // forgets that it was halted.
    state_ = State::idle;
    level_ = 0;
    wokeFromHalt_ = false;
}

void TypeACard::endSession()
{
    if (memory_)
        memory_->deactivate();
}

void TypeACard::leave()
{
    endSession();
    state_ = wokeFromHalt_ ? State::halt : State::idle;
    level_ = 0;
}

}  // namespace sim
