// The status-word text command (code 400): a CPU card's status word as text.
#pragma once

#include "protocol/envelope.hpp"

namespace status_word {

// Request `sw` (unsigned; low byte SW1, high byte SW2); reply `retval`, the text. Returns a HandlerResult.
int work(GCODE code, const Json& request, Json& reply);

}  // namespace status_word
