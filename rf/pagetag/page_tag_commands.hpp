// The page-tag command group (codes 1100..1198): select a tag, read and write its pages, the
// tag-specific commands, and the configuration, password and lock pages as named fields.
#pragma once

#include "protocol/envelope.hpp"

class ReaderSlots;

namespace page_tag_commands {

// Returns a HandlerResult. Runs on the connection's loop thread.
int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace page_tag_commands
