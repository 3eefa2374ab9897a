// The PC/SC client calls of the pcsc-lite library: a context on the daemon, the reader list, the state
// of one reader (read at once or waited for, with a time-out) and a card connection (connect, transmit,
// reconnect, attributes). Results are the library's codes; pcscResultText names them for the log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/buffer.hpp"

namespace Dovrel {

// A result of the library (LONG); 0 is success.
using PcscResult = long;
inline constexpr PcscResult kPcscOk = 0;

const char* pcscResultText(PcscResult result);
// The daemon or the reader went away: the context is dead and the reader has to be opened again.
bool pcscReaderGone(PcscResult result);
// The card left the field or lost power under the command.
bool pcscCardGone(PcscResult result);
// A wait ended by its time-out or by a cancel.
bool pcscWaitEnded(PcscResult result);

// The reader's firmware version attribute (SCARD_ATTR_VENDOR_IFD_VERSION): four bytes, least
// significant first, 0xMMmmbbbb.
inline constexpr std::uint32_t kPcscFirmwareVersion = 0x00010102;

// One reader's state as the daemon reports it.
struct PcscReaderState {
    std::uint32_t flags = 0;  // the library's SCARD_STATE_* bits, the card event count in the upper half
    std::vector<std::uint8_t> atr;

    bool present() const;
    // Present, the same card insertion, the reader still there: what a field change is about.
    std::uint32_t fieldKey() const;
};

class PcscContext {
public:
    PcscContext() = default;
    PcscContext(const PcscContext&) = delete;
    PcscContext& operator=(const PcscContext&) = delete;
    ~PcscContext();

    PcscResult establish();
    void release();
    bool valid() const { return valid_; }
    std::intptr_t handle() const { return handle_; }

    PcscResult listReaders(std::vector<std::string>& names) const;
    // The reader's state now.
    PcscResult readState(const std::string& reader, PcscReaderState& state) const;
    // Waits at most timeoutMs until the reader's state differs from `known` (flags as last reported);
    // the new state goes into state. SCARD_E_TIMEOUT when nothing changed, SCARD_E_CANCELLED after cancel.
    PcscResult waitState(const std::string& reader, std::uint32_t known, std::uint32_t timeoutMs,
                         PcscReaderState& state) const;
    // Ends a waitState running on another thread.
    void cancel() const;

private:
    std::intptr_t handle_ = 0;
    bool valid_ = false;
};

class PcscCard {
public:
    PcscCard() = default;
    PcscCard(const PcscCard&) = delete;
    PcscCard& operator=(const PcscCard&) = delete;
    ~PcscCard();

    // Shared with T=0 or T=1; direct: to the reader itself, with or without a card.
    PcscResult connect(const PcscContext& context, const std::string& reader, bool direct = false);
    // With reset, the card is powered down and up again.
    PcscResult reconnect(bool reset);
    void disconnect();
    bool connected() const { return connected_; }
    // The answer replaces response (status word included); emptied on failure.
    PcscResult transmit(std::span<const std::uint8_t> command, IBuffer& response);
    // An attribute's bytes (SCARD_ATTR_*); false where the reader has none.
    bool attribute(std::uint32_t id, std::vector<std::uint8_t>& out) const;

private:
    std::intptr_t handle_ = 0;
    unsigned long protocol_ = 0;
    bool connected_ = false;
};

}  // namespace Dovrel
