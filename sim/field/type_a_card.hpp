// One ISO 14443-A card: UID in cascade levels with BCC, ATQA and SAK, and the card states
// idle / ready / active / halt plus the ISO 14443-4 protocol state after RATS. A memory card's model
// takes its command frames while it is active.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/card_application.hpp"
#include "sim/field/iso14443_4_target.hpp"
#include "sim/field/memory_card.hpp"

namespace sim {

using Atqa = std::array<std::uint8_t, 2>;
// One cascade level as it travels in anticollision and select: four UID bytes (or 0x88 and three) and BCC.
using LevelBytes = std::array<std::uint8_t, 5>;

constexpr std::uint8_t kCascadeTag = 0x88;
constexpr std::uint8_t kSakCascadeBit = 0x04;
constexpr std::uint8_t kSakIso14443_4Bit = 0x20;

// Cascade level n (1..3) of a 4-, 7- or 10-byte UID: the cascade tag and three UID bytes on every
// level but the last, which carries four; then the BCC.
LevelBytes cascadeLevel(std::span<const std::uint8_t> uid, int n);

class TypeACard {
public:
    enum class State { idle, ready, active, halt, protocol };

    struct Identity {
        Bytes uid;  // 4, 7 or 10 bytes
        Atqa atqa;
        std::uint8_t sak;
        Bytes ats;  // answered to RATS when the SAK announces ISO 14443-4
    };

    TypeACard(Identity identity, std::unique_ptr<CardApplication> application,
              std::unique_ptr<MemoryCard> memory = nullptr);

    const Identity& identity() const { return identity_; }
    State state() const { return state_; }
    int levelCount() const { return static_cast<int>(identity_.uid.size() / 3); }  // 4→1, 7→2, 10→3
    LevelBytes level(int n) const { return cascadeLevel(identity_.uid, n); }
    // True while the card waits for anticollision or select at cascade level n.
    bool readyAt(int n) const { return state_ == State::ready && level_ == n; }

    // REQA (wakeUp false) or WUPA: the ATQA when the card answers.
    std::optional<Atqa> onRequest(bool wakeUp);
    // SELECT at a cascade level: the SAK when the level matches; a ready card that does not match leaves.
    std::optional<std::uint8_t> onSelect(int n, const LevelBytes& bytes);
    // Any frame the card did not expect in its state (a mismatching select, a stray command).
    void onUnexpected();
    void onHalt();
    std::optional<Bytes> onRats(std::uint8_t parameter);
    std::optional<Bytes> onBlock(std::span<const std::uint8_t> block);
    // A command frame to an active card; nullopt when it is not active or not a memory card. A NAK, a
    // frame it cannot take or any frame to a card without a memory model sends it back to idle (or halt).
    std::optional<MemoryAnswer> onMemoryCommand(std::span<const std::uint8_t> frame);
    // Mifare Classic authentication of an active card; a failure sends it back to idle (or halt).
    bool onAuthenticate(std::uint8_t block, MifareKeyType type, const MifareKey& key, bool nested);
    // Field off, or the card left the field.
    void powerOff();

    MemoryCard* memory() { return memory_.get(); }
    std::unique_ptr<MemoryCard> releaseMemory() { return std::move(memory_); }

private:
    void leave();
    // The card leaves the active state: a memory card's authentication ends.
    void endSession();

    Identity identity_;
    std::unique_ptr<CardApplication> application_;
    std::unique_ptr<MemoryCard> memory_;
    std::optional<Iso14443_4Target> protocol_;
    State state_ = State::idle;
    int level_ = 0;
    bool wokeFromHalt_ = false;  // errors send a card woken from halt back to halt, not to idle
};

}  // namespace sim
