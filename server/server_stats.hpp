#pragma once
// Running totals reported by /status, kept by the server on its worker threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A total that every worker thread adds to: each thread counts on a cache line of its own, so the
// workers do not pass one line between their cores on every message; a read sums the lines.
class ThreadCounter {
public:
    void add(std::uint64_t n) { shards_[shardOfThisThread()].value.fetch_add(n, std::memory_order_relaxed); }

    std::uint64_t total() const
    {
        std::uint64_t sum = 0;
        for (const auto& shard : shards_)
            sum += shard.value.load(std::memory_order_relaxed);
        return sum;
    }

private:
    static constexpr std::size_t kShards = 16;
    static constexpr std::size_t kCacheLine = 64;

    struct alignas(kCacheLine) Shard {
        std::atomic<std::uint64_t> value{0};
    };

    static std::size_t shardOfThisThread()
    {
        static std::atomic<std::size_t> nextShard{0};
        thread_local const std::size_t shard = nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
        return shard;
    }

    std::array<Shard, kShards> shards_{};
};

struct ServerStats {
    ThreadCounter connect;  // accepted connections
    ThreadCounter request;  // HTTP requests read (WebSocket upgrades included)
    ThreadCounter recv;     // bytes received (HTTP bytes and WebSocket payloads)
    ThreadCounter send;     // bytes sent (HTTP bytes and WebSocket payloads)
};
