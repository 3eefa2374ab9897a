// The card side of the ISO 14443-4 block protocol: I-blocks with chaining both ways, R(ACK)/R(NAK)
// and S(DESELECT), following the PICC block-number rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/card_application.hpp"

namespace sim {

class Iso14443_4Target {
public:
    explicit Iso14443_4Target(CardApplication& application) :
        application_(application)
    {
    }

    // After RATS: the reader's frame size and a fresh block number (1).
    void start(std::size_t readerFrameSize);
    // One block from the reader; nullopt when the card stays mute.
    std::optional<Bytes> onBlock(std::span<const std::uint8_t> block);
    bool deselected() const { return deselected_; }

private:
    Bytes nextResponseBlock();

    CardApplication& application_;
    std::size_t readerFrameSize_ = 256;
    std::uint8_t blockNumber_ = 1;
    bool deselected_ = false;
    Bytes command_;
    Bytes response_;
    std::size_t responseSent_ = 0;
    Bytes lastBlock_;
};

// FSD or FSC in bytes for a frame-size index (ISO 14443-4 table).
std::size_t frameSizeForIndex(std::uint8_t index);

}  // namespace sim
