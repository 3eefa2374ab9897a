// How a card group served on the reader slots runs a command: the slot's manager by the rfIdx rule, the
// command from the group's table (an unknown code is answered 103 under the group's name), and the
// slot's card object of the group, worked on while no poll of a detect loop is on the wire.
#pragma once

#include <memory>

#include "protocol/command_table.hpp"
#include "rf/manager/reader_slots.hpp"
#include "rf/manager/rf_reader_one.hpp"

template <class Card>
using CardCommand = int (*)(Card& card, const Json& request, Json& reply);

template <class Card, class Table>
int runCardCommand(ReaderSlots& slots, GCODE code, const Json& request, Json& reply, const char* group,
                   const Table& table, std::shared_ptr<Card> (RfReaderOne::*cardOf)())
{
    int result = HandlerResult::Reply;
    RfReaderOne* manager = slots.manager(request, reply, result);
    if (manager == nullptr)
        return result;
    const auto* command = findCommand(table, code);
    if (command == nullptr)
        return unknownCommand(group, code, reply);
    const std::shared_ptr<Card> card = (manager->*cardOf)();
    return manager->withReader([&](RfReader&) { return command->handler(*card, request, reply); });
}
