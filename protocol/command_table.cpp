/*
 * Fills the reply with the error and returns Reply, so it is sent at once.
 */
#include "protocol/command_table.hpp"

#include <spdlog/spdlog.h>

int unknownCommand(const char* group, GCODE code, Json& reply)
{
    spdlog::warn("{} gcode {} fail", group, code);
    setError(reply, ErrorCode::CodeUnavailable);
    return HandlerResult::Reply;
}
