/*
 * Keeps one reader and the card in its field in step. open picks the reader and sets up both
 * contexts; lookAtField then connects the card and records its UID and identity, which holds,
 * command and reconnect rely on. It also stores the field key and flags that waitForChange
 * compares against. Failed card commands pass through one place, which decides whether the card,
 * the whole link or nothing is dropped.
 */
#include "reader/family/pcsc/pcsc_link.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace Dovrel {

namespace {

// GET DATA of the contactless pseudo-APDUs: the card's UID, all of it.
constexpr std::array<std::uint8_t, 5> kGetUid{0xFF, 0xCA, 0x00, 0x00, 0x00};
constexpr std::uint8_t kSwOk1 = 0x90;
constexpr std::uint8_t kSwOk2 = 0x00;

// The three UID sizes of ISO 14443-A. The check also bounds the copy into the card record to 10
// bytes.
bool uidLengthValid(std::size_t length)
{
    return length == 4 || length == 7 || length == 10;
}

// "a", "b" for the log.
std::string quotedList(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

}  // namespace

// Starts from a closed link, so it can be called again after the reader was lost. Each failure
// after the first context is established closes the link again.
OpenFailure PcscLink::open(const std::string& nameFilter)
{
    close();
    PcscResult result = commands_.establish();
    if (result != kPcscOk) {
        spdlog::info("PC/SC: no smart-card service ({})", pcscResultText(result));
        return OpenFailure::NoDevice;
    }
    std::vector<std::string> names;
    result = commands_.listReaders(names);
    // A reader-gone result is let through here, so that having no reader is handled with the name
    // search below.
    if (result != kPcscOk && !pcscReaderGone(result)) {
        spdlog::info("PC/SC: the reader list failed ({})", pcscResultText(result));
        close();
        return OpenFailure::NoDevice;
    }
    // Every name contains an empty filter, so the first reader listed is then taken.
    const auto match = std::find_if(names.begin(), names.end(), [&nameFilter](const std::string& name) {
        return name.find(nameFilter) != std::string::npos;
    });
    if (match == names.end()) {
        if (names.empty())
            spdlog::info("PC/SC: the smart-card service lists no reader");
        else
            spdlog::info("PC/SC: no reader name contains \"{}\" (readers: {})", nameFilter, quotedList(names));
        close();
        return OpenFailure::NoDevice;
    }
    // The reader exists at this point, so a failure is reported as NoAnswer and not as NoDevice.
    result = watch_.establish();
    if (result != kPcscOk) {
        spdlog::info("PC/SC: no second context for the field's waits ({})", pcscResultText(result));
        close();
        return OpenFailure::NoAnswer;
    }
    readerName_ = *match;
    open_ = true;
    gone_ = false;
    seenField_ = 0;
    seenFlags_ = 0;
    return OpenFailure::None;
}

// The card is disconnected first, while the context it was connected through still exists.
void PcscLink::close()
{
    forgetCard();
    watch_.release();
    commands_.release();
    open_ = false;
}

void PcscLink::forgetCard()
{
    connection_.disconnect();
    cardKnown_ = false;
    card_ = {};
    identity_ = {};
}

void PcscLink::noteGone(const char* call, PcscResult result)
{
    // exchange returns the old value, so only the first caller to find the reader gone writes the
    // log line.
    if (!gone_.exchange(true))
        spdlog::warn("PC/SC reader \"{}\" gone ({}: {}); open it again once it is back", readerName_, call,
                     pcscResultText(result));
}

// A lost reader closes the link to further calls, a lost card drops only the card, and any other
// error is just logged and keeps the connection.
void PcscLink::failed(const char* call, PcscResult result)
{
    if (pcscReaderGone(result)) {
        noteGone(call, result);
        forgetCard();
    } else if (pcscCardGone(result)) {
        spdlog::warn("PC/SC card left reader \"{}\" ({}: {})", readerName_, call, pcscResultText(result));
        forgetCard();
    } else {
        spdlog::warn("PC/SC {} on reader \"{}\" failed: {}", call, readerName_, pcscResultText(result));
    }
}

bool PcscLink::lookAtField()
{
    if (!isOpen())
        return false;
    PcscResult result = commands_.readState(readerName_, state_);
    if (result != kPcscOk) {
        failed("SCardGetStatusChange", result);
        return false;
    }
    // Stored before the card is examined, so a later wait compares against this look even when the
    // field is empty or the card is refused.
    seenFlags_ = state_.flags;
    seenField_ = state_.fieldKey();
    if (!state_.present()) {
        forgetCard();
        return false;
    }
    // The record is reused only while the connection stands and the field key is that of the same
    // insertion. A card swapped between two looks has another key and is read afresh.
    if (cardKnown_ && connection_.connected() && cardField_ == state_.fieldKey())
        return true;
    forgetCard();
    result = connection_.connect(commands_, readerName_);
    if (result != kPcscOk) {
        failed("SCardConnect", result);
        return false;
    }
    std::span<const std::uint8_t> uid;
    // A card without a valid UID is disconnected, so the next look tries it from the beginning.
    if (!command(kGetUid, uid) || !uidLengthValid(uid.size())) {
        spdlog::info("PC/SC reader \"{}\": the card gives no ISO 14443-A UID", readerName_);
        forgetCard();
        return false;
    }
    // uid points into response_, which the next command overwrites, so the bytes are copied into
    // the record.
    std::copy(uid.begin(), uid.end(), card_.uid.begin());
    card_.uidLen = static_cast<std::uint32_t>(uid.size());
    identity_ = identifyCard(state_.atr, card_.uidLen);
    card_.atqa = identity_.atqa;
    card_.sak = identity_.sak;
    cardField_ = state_.fieldKey();
    cardKnown_ = true;
    return true;
}

bool PcscLink::holds(const std::uint8_t* uid, int length) const
{
    return cardKnown_ && length > 0 && static_cast<std::uint32_t>(length) <= card_.uidLen &&
           std::equal(uid, uid + length, card_.uid.begin());
}

// For the UID 04 A1 B2 C3 D4 E5 F6 both 04 A1 B2 C3 and the tag followed by 04 A1 B2 match. The
// tagged form is accepted only when the UID is longer than four bytes.
bool PcscLink::holdsLevelOne(const LevelBytes& first) const
{
    if (holds(first.data(), static_cast<int>(first.size())))
        return true;
    return card_.uidLen > first.size() && first[0] == kCascadeTag && holds(first.data() + 1, first.size() - 1);
}

bool PcscLink::exchange(std::span<const std::uint8_t> command, IBuffer& response)
{
    if (!isOpen() || !connection_.connected()) {
        response.clear();
        return false;
    }
    const PcscResult result = connection_.transmit(command, response);
    if (result != kPcscOk) {
        failed("SCardTransmit", result);
        return false;
    }
    return true;
}

// data is a view into response_ and holds only until the next command. An answer of 04 A1 B2 C3 90
// 00 leaves the four bytes before the status word.
bool PcscLink::command(std::span<const std::uint8_t> apdu, std::span<const std::uint8_t>& data)
{
    if (!exchange(apdu, response_))
        return false;
    const std::uint32_t size = response_.size();
    if (response_.at(size - 2) != kSwOk1 || response_.at(size - 1) != kSwOk2)
        return false;
    data = {response_.data(), size - 2};
    return true;
}

bool PcscLink::reconnect(bool reset)
{
    if (!isOpen() || !connection_.connected())
        return false;
    const PcscResult result = connection_.reconnect(reset);
    if (result != kPcscOk) {
        failed("SCardReconnect", result);
        return false;
    }
    return true;
}

// Returns Changed only when the field key differs from the last look; wake-ups for other reasons
// start another wait with the time that is left.
PcscLink::FieldWait PcscLink::waitForChange(std::uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (!isOpen())
        return FieldWait::Failed;
    // One fixed deadline for all rounds, so repeated wake-ups cannot stretch the timeout. With 0
    // ms the answer is Quiet without asking the reader.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint32_t current = seenFlags_;
    PcscReaderState state;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return FieldWait::Quiet;
        const PcscResult result = watch_.waitState(readerName_, current, static_cast<std::uint32_t>(left), state);
        if (pcscWaitEnded(result))
            return FieldWait::Quiet;
        if (result != kPcscOk) {
            // Marks the link gone without calling failed, which would also drop the card's
            // connection.
            if (pcscReaderGone(result))
                noteGone("SCardGetStatusChange", result);
            return FieldWait::Failed;
        }
        if (state.fieldKey() != seenField_)
            return FieldWait::Changed;
        // Only who holds the card changed (a connection of ours or of another program).
        current = state.flags;
    }
}

bool PcscLink::readerAttribute(std::uint32_t id, std::vector<std::uint8_t>& out)
{
    if (!isOpen())
        return false;
    if (connection_.connected())
        return connection_.attribute(id, out);
    // With no card connected, a temporary direct connection to the reader serves the query and
    // leaves connection_ alone.
    PcscCard direct;
    return direct.connect(commands_, readerName_, true) == kPcscOk && direct.attribute(id, out);
}

}  // namespace Dovrel
