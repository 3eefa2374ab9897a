// How the CPU-card groups run a command: the slot's manager by the rfIdx rule, the command from the
// group's table (an unknown code answered 103 under the group's name), and, for the COS groups, the CPU
// card that `cpuId` names (0 Type A, 1 Type B, else error 113), worked on while no poll is on the wire.
// Commands that wait for the key provider go on through key_provider::runTask.
#pragma once

#include <memory>

#include "cpucard/cpu_cos_type_a.hpp"
#include "cpucard/icpu_cos_reader.hpp"
#include "protocol/command_table.hpp"
#include "protocol/request_fields.hpp"
#include "rf/manager/reader_slots.hpp"
#include "rf/manager/rf_reader_one.hpp"

struct CpuContext {
    std::shared_ptr<Dovrel::CpuCosTypeA> typeA;   // 300..311
    std::shared_ptr<Dovrel::ICpuCosReader> card;  // the COS groups: the one `cpuId` names
    std::shared_ptr<Channel> channel;
};

using CpuCommand = int (*)(CpuContext& context, const Json& request, Json& reply);

enum class CpuChoice { TypeA, ByCpuId };

template <class Table>
int runCpuCommand(ReaderSlots& slots, GCODE code, const Json& request, Json& reply, const char* group,
                  const Table& table, CpuChoice choice)
{
    int result = HandlerResult::Reply;
    RfReaderOne* manager = slots.manager(request, reply, result);
    if (manager == nullptr)
        return result;
    const auto* command = findCommand(table, code);
    if (command == nullptr)
        return unknownCommand(group, code, reply);
    CpuContext context;
    context.channel = manager->channel();
    if (choice == CpuChoice::TypeA) {
        context.typeA = manager->getCpuCosTypeA();
        context.card = context.typeA;
    } else {
        std::uint64_t cpuId = 0;
        if (!readUnsigned(request, "cpuId", cpuId))
            return HandlerResult::Violation;
        if (cpuId == 0) {
            context.card = manager->getCpuCosTypeA();
        } else if (cpuId == 1) {
            context.card = manager->getCpuCosTypeB();
        } else {
            setError(reply, ErrorCode::CpuReaderProtocol);
            return HandlerResult::Reply;
        }
    }
    return manager->withReader([&](RfReader&) { return command->handler(context, request, reply); });
}
