/*
 * Carries one cryptographic step to the page and blocks the calling thread until the answer, a
 * timeout or the end of the connection. callProvider enters a wait state in a shared table under a
 * fresh number, sends the request and sleeps on that state. resolveProviderResponse takes the
 * state out of the table, stores the answer and wakes the sleeper, so it has to run on another
 * thread. releasePendingRequests does the same without an answer for each request of one
 * connection. One mutex guards the table and another guards each state.
 */
#include "keyprovider/provider_call.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <spdlog/spdlog.h>

#include "codec/hex.hpp"
#include "protocol/channel.hpp"

namespace key_provider {

namespace {

using Dovrel::cos_err::SW;

// Held by shared_ptr from both the waiter and the table, so a resolver that has just taken it from
// the table can still write to it after the waiter has timed out and returned. The mutex guards
// done and answer.
struct ProviderWaitState {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    Json answer;
};

// The owner pointer is only compared, never dereferenced, and does not keep the connection alive.
struct Pending {
    const Channel* owner;
    std::shared_ptr<ProviderWaitState> state;
};

struct PendingTable {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, Pending> entries;
};

PendingTable& pendingTable()
{
    static PendingTable table;
    return table;
}

std::atomic<std::uint32_t> lastAck{0};

// Erasing a number that is already gone does nothing, so a timeout may race with an answer that
// has removed the entry.
void forget(std::uint32_t ack)
{
    PendingTable& table = pendingTable();
    std::lock_guard lock(table.mutex);
    table.entries.erase(ack);
}

std::string hexText(const std::uint8_t* bytes, std::uint32_t length)
{
    std::string text;
    Dovrel::bufToHex(bytes, length, text);
    return text;
}

}  // namespace

Dovrel::cos_7816::Provider pageProvider(std::shared_ptr<Channel> channel)
{
    // The lambda owns a share of the channel, so the channel lives at least as long as the
    // provider stored in a key record.
    return [channel = std::move(channel)](Dovrel::cos_7816::ProviderCbType type, const Dovrel::cos_7816::_KeyData& key,
                                          const std::uint8_t* iv, Dovrel::IBuffer& buffer) {
        return callProvider(channel, type, key, iv, buffer);
    };
}

SW callProvider(const std::shared_ptr<Channel>& channel, Dovrel::cos_7816::ProviderCbType type,
                const Dovrel::cos_7816::_KeyData& key, const std::uint8_t* iv, Dovrel::IBuffer& buffer,
                std::chrono::milliseconds wait)
{
    if (!channel || !channel->isOpen())
        return Dovrel::cos_err::CommunicationFailed;
    // The atomic increment gives commands on different threads different numbers; the first
    // request gets 1.
    const std::uint32_t ack = ++lastAck;
    // A non-null iv must point to at least 8 bytes; a null one is sent as an empty string.
    Json request = {{"imp", 0},
                    {"ack", ack},
                    {"type", static_cast<int>(type)},
                    {"alg", key.alg},
                    {"param", hexText(key.key.data(), key.length)},
                    {"iv", iv != nullptr ? hexText(iv, 8) : std::string()},
                    {"data", hexText(buffer.data(), buffer.size())}};
    auto state = std::make_shared<ProviderWaitState>();
    {
        PendingTable& table = pendingTable();
        std::lock_guard lock(table.mutex);
        // The entry must exist before the request is sent: the answer can arrive on another thread
        // before sendText returns, and would be dropped if its number were not in the table yet.
        table.entries[ack] = Pending{channel.get(), state};
    }
    std::string text;
    if (!dumpJson(request, text) || !channel->sendText(text)) {
        forget(ack);
        return Dovrel::cos_err::CommunicationFailed;
    }
    std::unique_lock lock(state->mutex);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    // After a timeout the state's lock is held again while forget takes the table's lock, so no
    // other code may take them in the opposite order.
    if (!state->answered.wait_for(lock, wait, [&] { return state->done; })) {
        forget(ack);
        return Dovrel::cos_err::CommunicationFailed;
    }
    const Json& answer = state->answer;
    // A request released without an answer wakes with the default null Json, fails this check and
    // ends as a parameter error.
    if (!hasField(answer, "retval", Json::value_t::number_integer) ||
        !hasField(answer, "data", Json::value_t::string)) {
        return Dovrel::cos_err::ParameterError;
    }
    const auto& data = answer["data"].get_ref<const std::string&>();
    if (data.empty() || !Dovrel::hexToBuf(data, buffer))
        return Dovrel::cos_err::ParameterError;
    // Only the low 16 bits count: a retval of 36864 becomes the status word 0x9000.
    return SW::fromNumber(static_cast<std::uint16_t>(lowInt32(answer["retval"])));
}

bool resolveProviderResponse(Json& message, const Channel* from)
{
    if (!hasField(message, "ack", Json::value_t::number_integer))
        return false;
    const auto ack = static_cast<std::uint32_t>(lowInt32(message["ack"]));
    std::shared_ptr<ProviderWaitState> state;
    {
        PendingTable& table = pendingTable();
        std::lock_guard lock(table.mutex);
        const auto entry = table.entries.find(ack);
        // Another connection's request is not this connection's to answer.
        if (entry != table.entries.end() && entry->second.owner == from) {
            // Taking the entry out under the table's lock means that a second answer with the same
            // number finds nothing and is only logged.
            state = std::move(entry->second.state);
            table.entries.erase(entry);
        }
    }
    if (!state) {
        spdlog::warn("ResolveProviderResponse: ack={} not found", ack);
        return true;
    }
    {
        std::lock_guard lock(state->mutex);
        // The answer is stored before done is set, both under the state's lock, so a waiter that
        // sees done also sees the whole answer.
        state->answer = std::move(message);
        state->done = true;
    }
    state->answered.notify_all();
    return true;
}

void releasePendingRequests(const Channel* owner)
{
    std::vector<std::shared_ptr<ProviderWaitState>> released;
    {
        PendingTable& table = pendingTable();
        std::lock_guard lock(table.mutex);
        for (auto entry = table.entries.begin(); entry != table.entries.end();) {
            if (entry->second.owner != owner) {
                ++entry;
                continue;
            }
            released.push_back(std::move(entry->second.state));
            entry = table.entries.erase(entry);
        }
    }
    // A waiter whose time ran out holds its state's lock while it takes the table's, so the states are
    // woken only after the table's lock is released.
    for (const auto& state : released) {
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->answered.notify_all();
    }
}

}  // namespace key_provider
