// The ISO 15693 command group (codes 500..598): addressing mode, block reads and writes, locks, AFI,
// DSFID, system information and block security of the tag on a slot's reader.
#pragma once

#include "protocol/envelope.hpp"

class ReaderSlots;

namespace iso15693_commands {

// Returns a HandlerResult. Runs on the connection's loop thread.
int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace iso15693_commands
