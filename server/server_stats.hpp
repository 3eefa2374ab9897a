#pragma once
// Running totals reported by /status, kept by the server on its worker threads.
#include <atomic>
#include <cstdint>

struct ServerStats {
    std::atomic<std::uint64_t> connect{0};  // accepted connections
    std::atomic<std::uint64_t> request{0};  // HTTP requests read (WebSocket upgrades included)
    std::atomic<std::uint64_t> recv{0};     // bytes received (HTTP bytes and WebSocket payloads)
    std::atomic<std::uint64_t> send{0};     // bytes sent (HTTP bytes and WebSocket payloads)
};
