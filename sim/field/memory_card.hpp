// What a memory card (Mifare Classic, NTAG page tags) does once it is selected: the command frames of
// its ISO 14443-3 command set and, for Mifare Classic, the authentication the reader firmware runs with
// it. The Type-A card carries frames to it while it is active and sends it back to idle (or halt) after
// a NAK or a frame it cannot take, as ISO 14443-3 cards do.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/field/bytes.hpp"

namespace sim {

enum class MifareKeyType : std::uint8_t { a = 0, b = 1 };
using MifareKey = std::array<std::uint8_t, 6>;

// The 4-bit answers of memory cards.
constexpr std::uint8_t kAck = 0x0A;
constexpr std::uint8_t kNakInvalidArgument = 0x0;  // no such address, wrong argument, no valid value buffer
constexpr std::uint8_t kNakNotAllowed = 0x4;       // access conditions, locks or the password refuse it

struct MemoryAnswer {
    enum class Kind {
        data,    // answer bytes (CRC left out)
        ack,     // the 4-bit ACK
        nak,     // a 4-bit NAK with `code`; the card leaves the active state
        silent,  // taken without an answer, as the second part of a value operation; the card stays active
        mute,    // the card cannot take the frame: no answer, and it leaves the active state
    };
    Kind kind = Kind::mute;
    std::uint8_t code = 0;
    Bytes data;

    static MemoryAnswer bytes(Bytes data) { return {Kind::data, 0, std::move(data)}; }
    static MemoryAnswer ack() { return {Kind::ack, kAck, {}}; }
    static MemoryAnswer nak(std::uint8_t code) { return {Kind::nak, code, {}}; }
    static MemoryAnswer silent() { return {Kind::silent, 0, {}}; }
    static MemoryAnswer mute() { return {}; }
    // The card drops out of the active state after this answer.
    bool dropsCard() const { return kind == Kind::nak || kind == Kind::mute; }
};

class MemoryCard {
public:
    virtual ~MemoryCard() = default;
    // One command frame: command byte and arguments without CRC (Mifare Classic frames as they are
    // once decrypted).
    virtual MemoryAnswer command(std::span<const std::uint8_t> frame) = 0;
    // Mifare Classic authentication of the sector that holds `block`. The reader runs it `nested` when
    // it encrypts it under the session already running; a card under Crypto1 takes a plain AUTH as
    // noise. Cards without it refuse.
    virtual bool authenticate(std::uint8_t /*block*/, MifareKeyType, const MifareKey&, bool /*nested*/)
    {
        return false;
    }
    // The card left the active state (halt, an error, a new request): its authentication ends.
    virtual void deactivate() = 0;
    // The card lost power: the session ends, and so does what lasts one power-up.
    virtual void powerOff() { deactivate(); }
};

}  // namespace sim
