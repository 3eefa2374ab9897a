// The device command group (codes 100..198): create, open, configure and poll the reader managers of the
// session's slots.
#pragma once

#include "protocol/envelope.hpp"

class ReaderSlots;

namespace device_commands {

// Returns a HandlerResult. Runs on the connection's loop thread.
int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace device_commands
