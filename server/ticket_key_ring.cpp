/*
 * Keeps two sets of ticket keys behind one mutex. No timer drives rotation: both lookups first
 * call rotateIfDue() and then return a copy, which stays usable after the lock is released, even
 * if another thread rotates.
 */
#include "server/ticket_key_ring.hpp"

#include <chrono>
#include <cstring>

#include <openssl/rand.h>

namespace {

template <std::size_t N>
bool drawRandom(std::array<unsigned char, N>& bytes)
{
    return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

}  // namespace

TicketKeyRing::TicketKeyRing(Clock clock) :
    clock_(std::move(clock))
{
}

std::int64_t TicketKeyRing::steadySeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool TicketKeyRing::rotateIfDue()
{
    const std::int64_t now = clock_();
    // A clock reading earlier than the creation time also forces new keys. With created at 1000,
    // the set is kept at 87400 (age 86400) and replaced at 87401.
    if (current_.created != 0 && now >= current_.created && now - current_.created <= kRotationSeconds)
        return true;
    TicketKeySet fresh;
    // Drawn into a local set, so a failure leaves both stored sets untouched and the next call
    // tries again.
    if (!drawRandom(fresh.name) || !drawRandom(fresh.hmacKey) || !drawRandom(fresh.aesKey))
        return false;
    fresh.created = now;
    // The first rotation copies a never-created set here, which lookups recognise by created being
    // 0.
    previous_ = current_;
    current_ = fresh;
    return true;
}

std::optional<TicketKeySet> TicketKeyRing::forIssuing()
{
    std::lock_guard lock(mutex_);
    if (!rotateIfDue())
        return std::nullopt;
    return current_;
}

std::optional<TicketKeySet> TicketKeyRing::forReceiving(const unsigned char* name)
{
    std::lock_guard lock(mutex_);
    if (!rotateIfDue())
        return std::nullopt;
    for (const TicketKeySet* set : {&current_, &previous_}) {
        // A set that was never created must not match, whatever name the ticket carries.
        if (set->created != 0 && std::memcmp(set->name.data(), name, set->name.size()) == 0)
            return *set;
    }
    return std::nullopt;
}

TicketKeyRing& processTicketKeyRing()
{
    static TicketKeyRing ring;
    return ring;
}
