// The shape every command group shares: `work(code, request, reply)` looks the code up in the group's
// table of commands and runs the one it finds; a code of the group's range that names no command is
// answered by unknownCommand.
#pragma once

#include <algorithm>
#include <iterator>

#include "protocol/envelope.hpp"

// One command of a group's table: its code and what runs it (a function or a member function).
template <class Handler>
struct Command {
    GCODE code;
    Handler handler;
};

// The entry of `code` in a group's table; null when the table has none.
template <class Table>
auto findCommand(const Table& table, GCODE code) -> decltype(&*std::begin(table))
{
    const auto entry =
        std::find_if(std::begin(table), std::end(table), [code](const auto& e) { return e.code == code; });
    return entry == std::end(table) ? nullptr : &*entry;
}

// A code the group does not know: a warning "<group> gcode <code> fail" and error 103, answered now.
int unknownCommand(const char* group, GCODE code, Json& reply);
