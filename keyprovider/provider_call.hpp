// The page as key provider: each cryptographic step of a card command goes to the page as a request
// (`imp` 0 with a fresh `ack`), and the command's thread waits up to 10 seconds for the answer, which
// the session hands back here. A request belongs to the connection it was sent on: only an answer from
// that connection resolves it.
#pragma once

#include <chrono>
#include <memory>

#include "cpucard/key_data.hpp"
#include "protocol/envelope.hpp"

class Channel;

namespace key_provider {

inline constexpr std::chrono::seconds kAnswerWait{10};

// A provider that sends its requests over `channel` and waits for their answers.
Dovrel::cos_7816::Provider pageProvider(std::shared_ptr<Channel> channel);

// One provider step: FF FF when the connection is gone, the send fails or no answer comes in time;
// 6A 86 for an answer without an integer `retval` or with `data` that is empty or not hex; otherwise
// `retval` as the status word, `buffer` holding the answer's data.
Dovrel::cos_err::SW callProvider(const std::shared_ptr<Channel>& channel, Dovrel::cos_7816::ProviderCbType type,
                                 const Dovrel::cos_7816::_KeyData& key, const std::uint8_t* iv, Dovrel::IBuffer& buffer,
                                 std::chrono::milliseconds wait = kAnswerWait);

// An answer (`imp` 0) that arrived on `from`. False when it has no integer `ack` (the session then closes
// the connection); true otherwise, also when no request of `from` waits under that number (logged, dropped).
bool resolveProviderResponse(Json& message, const Channel* from);

// Wakes every request still waiting on `owner`'s connection without an answer (they fail with 6A 86).
void releasePendingRequests(const Channel* owner);

}  // namespace key_provider
