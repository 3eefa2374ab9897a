// The Mifare Classic command group (codes 200..298): select a card, read and write sector blocks and
// trailers, and turn trailer access bytes into text and back.
#pragma once

#include "protocol/envelope.hpp"

class ReaderSlots;

namespace mifare_commands {

// Returns a HandlerResult. Runs on the connection's loop thread.
int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace mifare_commands
