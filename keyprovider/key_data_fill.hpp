// How card requests give their keys: a `key` object ({alg, param, provider}) or a `safe` object
// ({enc, mac, key}) read into the key record, with the page as provider when it asks to be.
#pragma once

#include <memory>

#include "cpucard/key_data.hpp"
#include "protocol/envelope.hpp"

class Channel;

namespace key_provider {

// Ok, or what the handler answers: a protocol violation, or error 105 / 112 set in the reply.
enum class Fill { Ok, Malformed, Refused };

// `key`: alg 2 hex, alg 1 decimal digits (odd count completed with F), others the text's bytes; at most
// 16 bytes (hex or digits that do not read or are longer: 105; longer text: 112). With `provider` true
// and a channel, the page becomes the record's provider.
Fill keyDataFill(Json& reply, const Json& key, Dovrel::cos_7816::_KeyData& record,
                 const std::shared_ptr<Channel>& channel);

// The optional `safe` member of a request: without it, or when it is not an object, the record is
// cleared; an object needs `enc`, `mac` (booleans) and `key`.
Fill safeDataFill(Json& reply, const Json& request, Dovrel::cos_7816::_KeyData& record,
                  const std::shared_ptr<Channel>& channel);

// True when the member `name` of `request` is an object whose `provider` is true.
bool asksProvider(const Json& request, const char* name);
// The same for `safe.key`.
bool safeAsksProvider(const Json& request);

// The result a handler returns for a fill that did not succeed.
int fillResult(Fill fill);

}  // namespace key_provider
