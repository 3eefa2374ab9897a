#pragma once
// The session-ticket keys of the process: a current and a previous set, rotated on demand at most
// once a day, so a ticket stays accepted until the second rotation after it was issued. The keys
// live in memory only: a restart invalidates every ticket.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

struct TicketKeySet {
    std::array<unsigned char, 16> name{};
    std::array<unsigned char, 32> hmacKey{};  // HMAC-SHA256 over the ticket
    std::array<unsigned char, 32> aesKey{};   // AES-256-CBC of the ticket
    std::int64_t created = 0;                 // steady-clock seconds; 0: never created
};

class TicketKeyRing {
public:
    // Steady-clock seconds; tests pass their own to drive a rotation.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kRotationSeconds = 86400;

    explicit TicketKeyRing(Clock clock = steadySeconds);

    // The set to issue a ticket with; nothing when a due rotation could not draw new keys.
    std::optional<TicketKeySet> forIssuing();
    // The current or previous set whose 16-byte name a received ticket carries; nothing when
    // neither matches or a due rotation failed.
    std::optional<TicketKeySet> forReceiving(const unsigned char* name);

    static std::int64_t steadySeconds();

private:
    bool rotateIfDue();  // with mutex_ held

    Clock clock_;
    std::mutex mutex_;
    TicketKeySet current_;
    TicketKeySet previous_;
};

// The one ring every TLS context of the process uses.
TicketKeyRing& processTicketKeyRing();
