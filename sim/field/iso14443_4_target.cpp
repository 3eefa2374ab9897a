/*
 * Gathers a chained command from the reader's I-blocks, hands it whole to the application and
 * sends the response back in pieces that fit the reader's frames. start opens each activation by
 * clearing the buffers and the deselected state; after a deselect the card stays mute until start
 * runs again. lastBlock_ holds the block to repeat when the reader missed it.
 */
#include "sim/field/iso14443_4_target.hpp"

#include <algorithm>
#include <array>

#include "sim/field/iso14443_4_block.hpp"

namespace sim {

namespace {

constexpr std::uint8_t kCidFollows = 0x08;
constexpr std::uint8_t kNadFollows = 0x04;
constexpr std::uint8_t kNak = 0x10;

bool isRBlock(std::uint8_t pcb)
{
    // The mask ignores the block number, the CID bit and the ACK/NAK bit, so 0xA2, 0xA3, 0xB2 and
    // 0xBA all match.
    return (pcb & 0xE6) == 0xA2;
}
bool isDeselect(std::uint8_t pcb)
{
    return (pcb & 0xF7) == 0xC2;
}

}  // namespace

std::size_t frameSizeForIndex(std::uint8_t index)
{
    static constexpr std::array<std::size_t, 9> kSizes{16, 24, 32, 40, 48, 64, 96, 128, 256};
    return kSizes[std::min<std::size_t>(index, kSizes.size() - 1)];
}

void Iso14443_4Target::start(std::size_t readerFrameSize)
{
    readerFrameSize_ = readerFrameSize;
    blockNumber_ = 1;
    deselected_ = false;
    command_.clear();
    response_.clear();
    responseSent_ = 0;
    lastBlock_.clear();
}

std::optional<Bytes> Iso14443_4Target::onBlock(std::span<const std::uint8_t> block)
{
    if (block.empty() || deselected_)
        return std::nullopt;
    const std::uint8_t pcb = block[0];
    std::size_t header = 1 + ((pcb & kCidFollows) ? 1 : 0);
    if (block::isIBlock(pcb)) {
        if (pcb & kNadFollows)
            ++header;
        if (block.size() < header)
            return std::nullopt;
        // Toggled for each I-block taken, whatever number it carries: from 1 at start, the first
        // command is answered with number 0.
        blockNumber_ ^= 1;
        command_.insert(command_.end(), block.begin() + static_cast<std::ptrdiff_t>(header), block.end());
        if (pcb & block::kChaining) {
            lastBlock_ = {static_cast<std::uint8_t>(0xA2 | blockNumber_)};
            return lastBlock_;
        }
        response_ = application_.apdu(command_);
        command_.clear();
        responseSent_ = 0;
        return nextResponseBlock();
    }
    if (isRBlock(pcb)) {
        const std::uint8_t number = pcb & 1;
        if (number == blockNumber_)
            return lastBlock_;  // the reader missed our last block
        if (pcb & kNak)
            return Bytes{static_cast<std::uint8_t>(0xA2 | blockNumber_)};
        if (responseSent_ >= response_.size())
            return std::nullopt;
        blockNumber_ ^= 1;
        return nextResponseBlock();
    }
    if (isDeselect(pcb)) {
        deselected_ = true;
        return Bytes{0xC2};
    }
    return std::nullopt;
}

Bytes Iso14443_4Target::nextResponseBlock()
{
    // With 64-byte reader frames there is room for 61: a 100-byte response to the first command
    // goes as 61 bytes under PCB 0x12 and, after an ACK, 39 under 0x03. A frame size below 3 would
    // wrap the subtraction.
    const std::size_t room = readerFrameSize_ - block::kOverhead;
    const std::size_t left = response_.size() - responseSent_;
    const std::size_t piece = std::min(room, left);
    const bool more = piece < left;
    lastBlock_.assign(1, block::iBlockPcb(blockNumber_, more));
    const auto from = response_.begin() + static_cast<std::ptrdiff_t>(responseSent_);
    lastBlock_.insert(lastBlock_.end(), from, from + static_cast<std::ptrdiff_t>(piece));
    responseSent_ += piece;
    return lastBlock_;
}

}  // namespace sim
