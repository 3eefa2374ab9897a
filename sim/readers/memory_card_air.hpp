// What the reader firmware does on the air for memory cards, on the card the Type-A commands selected:
// Mifare Classic authentication, the 16-byte READ and the two-part WRITE (on page tags a COMPATIBILITY
// WRITE of the first 4 bytes), and the NTAG commands. Each call returns the answer data (empty when
// there are none) or nullopt when the card refused, stayed mute or none was selected; the card has then
// left the active state and must be selected again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/field.hpp"
#include "sim/field/memory_card.hpp"

namespace sim {

class MemoryCardAir {
public:
    using Reply = std::optional<Bytes>;

    explicit MemoryCardAir(Field& field) :
        field_(field)
    {
    }

    // `nested`: the firmware runs a new authentication under the session already running, as the
    // PV HID, TD and LX readers do; the KS reader sends every AUTH in plain.
    Reply authenticate(std::uint8_t block, MifareKeyType type, std::span<const std::uint8_t, 6> key, bool nested);
    Reply readBlock(std::uint8_t block);
    Reply writeBlock(std::uint8_t block, std::span<const std::uint8_t, 16> data);
    Reply getVersion();
    Reply fastRead(std::uint8_t first, std::uint8_t last);
    Reply readCounter();
    Reply passwordAuthentication(std::span<const std::uint8_t, 4> password);
    Reply readSignature();

private:
    // Sends a frame that the card answers with data; `size` 0 takes any length.
    Reply dataCommand(std::span<const std::uint8_t> frame, std::size_t size);
    bool acknowledged(std::span<const std::uint8_t> frame);

    Field& field_;
};

}  // namespace sim
