#pragma once
// The session's own questions about the service and its machine: codes 1 (version), 2 (host
// identity) and 3 (network interfaces). None reads request fields beyond the envelope, none fails.
#include "protocol/envelope.hpp"

namespace info {

// Codes 1..3; returns a HandlerResult.
int work(GCODE code, const Json& request, Json& reply);

}  // namespace info
