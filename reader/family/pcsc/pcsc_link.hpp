// The service's link to one PC/SC reader: a context for commands and one for the find-ID loop's
// waits (a wait holds its context), the reader chosen by name, and the card in its field as the last
// look saw it (connected, its UID, what its ATR names it). Every failing call leaves a log line; once the
// daemon or the reader is gone, calls fail at once until the reader is opened again.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/buffer.hpp"
#include "reader/family/cascade_levels.hpp"
#include "reader/family/iso14443a_card.hpp"
#include "reader/family/pcsc/pcsc_card_identity.hpp"
#include "reader/transport/open_failure.hpp"
#include "reader/transport/pcsc_client.hpp"

namespace Dovrel {

class PcscLink {
public:
    PcscLink() = default;
    PcscLink(const PcscLink&) = delete;
    PcscLink& operator=(const PcscLink&) = delete;

    // Opens the first reader whose name contains `nameFilter` (any reader when empty); None on success.
    OpenFailure open(const std::string& nameFilter);
    void close();
    bool isOpen() const { return open_ && !gone_; }
    const std::string& readerName() const { return readerName_; }

    // Looks at the field: true when a card lies there, connected, its record in `card`. A card not
    // seen before (a new insertion) is connected and asked for its UID; the one seen before costs no
    // command to the card.
    bool lookAtField();
    const Iso14443ACard& card() const { return card_; }
    const PcscCardIdentity& identity() const { return identity_; }
    // The connected card begins with these UID bytes.
    bool holds(const std::uint8_t* uid, int length) const;
    // The connected card is the one of these first four bytes: its UID's, or its first cascade level
    // (the cascade tag and three UID bytes) for a longer UID.
    bool holdsLevelOne(const LevelBytes& first) const;

    // One APDU to the connected card; the answer, status word included, replaces response. False, with a
    // log line, when the call fails or the card answers nothing.
    bool exchange(std::span<const std::uint8_t> command, IBuffer& response);
    // exchange, true only for status word 90 00; `data` is then the answer without it.
    bool command(std::span<const std::uint8_t> apdu, std::span<const std::uint8_t>& data);
    // The connected card again, powered down and up (with reset) or only re-activated.
    bool reconnect(bool reset);

    // Waits at most timeoutMs for the field to differ from what lookAtField saw.
    enum class FieldWait : std::uint8_t { Changed, Quiet, Failed };
    FieldWait waitForChange(std::uint32_t timeoutMs);
    void cancelWait() const { watch_.cancel(); }

    // An attribute of the reader (SCARD_ATTR_*), through the card's connection or a direct one.
    bool readerAttribute(std::uint32_t id, std::vector<std::uint8_t>& out);

private:
    // Logs a failed call; the daemon or reader gone marks the link so; a card gone drops its connection.
    void failed(const char* call, PcscResult result);
    // Marks the link gone; the first time with a log line.
    void noteGone(const char* call, PcscResult result);
    void forgetCard();

    PcscContext commands_;
    PcscContext watch_;
    PcscCard connection_;
    std::string readerName_;
    bool open_ = false;
    std::atomic<bool> gone_{false};
    // The field as lookAtField last saw it (PcscReaderState::fieldKey), for the waits.
    std::atomic<std::uint32_t> seenField_{0};
    std::atomic<std::uint32_t> seenFlags_{0};
    // The card of the connection, and the field key of the insertion it belongs to.
    Iso14443ACard card_;
    PcscCardIdentity identity_;
    std::uint32_t cardField_ = 0;
    bool cardKnown_ = false;
    PcscReaderState state_;
    StdBuf response_;
};

}  // namespace Dovrel
