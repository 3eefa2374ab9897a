// The stand-in reader: an open flag and a found-card flag over the card description file.
#include "sim/sdtapi/sdtapi.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "sim/sdtapi/base_msg_writer.hpp"
#include "sim/sdtapi/card_description.hpp"
#include "sim/sdtapi/photo_writer.hpp"

namespace {

using sim::sdtapi::CardDescription;

// The values index both the name table and the call counters, so the names must keep this order
// and kFunctionCount must stay last.
enum Function { kInitComm, kCloseComm, kCardOn, kAuthenticate, kReadBaseMsgPhoto, kFunctionCount };
constexpr std::array<std::string_view, kFunctionCount> kFunctionNames = {"InitComm", "CloseComm", "CardOn",
                                                                         "Authenticate", "ReadBaseMsgPhoto"};

constexpr int kSuccess = 1;
constexpr int kFailure = 0;

// State shared by all the exported functions. Each of them takes the mutex before touching it; the
// helpers below rely on the caller holding the lock, because locking this mutex twice in one
// thread is not allowed.
struct Reader {
    std::mutex mutex;
    bool open = false;
    bool cardFound = false;
    int lastPort = 0;
    std::array<int, kFunctionCount> calls{};
};

Reader& reader()
{
    static Reader instance;
    return instance;
}

// The card on an open reader, or nothing; a card that left the field must be found again.
std::optional<CardDescription> cardInField(Reader& r)
{
    auto card = sim::sdtapi::loadCardDescription();
    // A missing card description counts as no card. Only the found flag is dropped here: the
    // reader stays open, so a card put back needs Authenticate but no new InitComm.
    if (!r.open || !card || !card->reader || !card->present) {
        r.cardFound = false;
        return std::nullopt;
    }
    return card;
}

// A card that needs no authentication is readable as soon as it lies on an open reader.
bool readable(const Reader& r, const CardDescription& card)
{
    return r.cardFound || !card.needsAuthenticate;
}

}  // namespace

extern "C" {

int InitComm(int port)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    // Counted before any check, so failed calls show up in the count too.
    ++r.calls[kInitComm];
    const auto card = sim::sdtapi::loadCardDescription();
    if (!card || !card->reader)
        return kFailure;
    r.open = true;
    r.lastPort = port;
    return kSuccess;
}

int CloseComm(void)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    ++r.calls[kCloseComm];
    // Remembered before the flags are cleared, so closing a reader that is not open reports
    // failure.
    const bool wasOpen = r.open;
    r.open = false;
    r.cardFound = false;
    return wasOpen ? kSuccess : kFailure;
}

int CardOn(void)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    ++r.calls[kCardOn];
    const auto card = cardInField(r);
    return card && readable(r, *card) ? kSuccess : kFailure;
}

int Authenticate(void)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    ++r.calls[kAuthenticate];
    // Assigned either way: a failed attempt also forgets a card found earlier.
    r.cardFound = cardInField(r).has_value();
    return r.cardFound ? kSuccess : kFailure;
}

// The caller must supply room for the full 192-byte message. On an open reader, a card that needs
// authentication must have been found by Authenticate and not have been seen missing since.
int ReadBaseMsgPhoto(unsigned char* baseMsg, int /*reserved*/, const char* photoDir)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    ++r.calls[kReadBaseMsgPhoto];
    // Runs before the pointer checks, so even a call with a null argument notices that the card
    // has gone.
    const auto card = cardInField(r);
    if (!baseMsg || !photoDir || !card || !readable(r, *card))
        return kFailure;
    sim::sdtapi::writeBaseMsg(card->fields, baseMsg);
    // The message is already filled in at this point, so a photo error returns failure with the
    // text in the buffer.
    return sim::sdtapi::writePhoto(card->photoPath, photoDir) ? kSuccess : kFailure;
}

int SdtSimCallCount(const char* function)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
        // A null name matches nothing and ends in -1, like an unknown one.
        if (function && kFunctionNames[i] == function)
            return r.calls[i];
    }
    return -1;
}

int SdtSimLastPort(void)
{
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    // Neither CloseComm nor a failed InitComm changes this value.
    return r.lastPort;
}

void SdtSimReset(void)
{
    // The port is cleared as well, so SdtSimLastPort returns 0 again afterwards.
    Reader& r = reader();
    const std::lock_guard lock(r.mutex);
    r.open = false;
    r.cardFound = false;
    r.lastPort = 0;
    r.calls.fill(0);
}

}  // extern "C"
