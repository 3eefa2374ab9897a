// The ICODE SLI command group (codes 600..698): EAS, passwords, protection and the authentication start
// address of the tag on a slot's reader.
#pragma once

#include "protocol/envelope.hpp"

class ReaderSlots;

namespace icode_sli_commands {

// Returns a HandlerResult. Runs on the connection's loop thread.
int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace icode_sli_commands
