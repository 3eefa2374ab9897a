/*
 * Routes a reader command to the group whose code range holds it. RfWork::work looks the code up
 * in a constant table of ranges and hands slots_, the request and the reply to that group's
 * function, whose result goes back unchanged. The only state kept here is slots_, which each group
 * gets by reference.
 */
#include "rf/rf_work.hpp"

#include <algorithm>
#include <array>

#include "protocol/command_table.hpp"
#include "rf/cpucard/cos_7816_commands.hpp"
#include "rf/cpucard/cos_fm2_commands.hpp"
#include "rf/cpucard/cos_pboc2_commands.hpp"
#include "rf/cpucard/cpu_cos_type_a_commands.hpp"
#include "rf/device/device_commands.hpp"
#include "rf/icodesli/icode_sli_commands.hpp"
#include "rf/iso15693/iso15693_commands.hpp"
#include "rf/mifare/mifare_commands.hpp"
#include "rf/pagetag/page_tag_commands.hpp"

namespace {

// A group RfWork serves: its codes and its `work`; a group without one is not in this build and answers
// each of its codes as unknown, under its name.
struct SlotGroup {
    GCODE first;
    GCODE last;  // inclusive
    const char* name;
    int (*work)(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);
};

// Ranges must not overlap, since the first match wins. Codes in the gaps, such as 199 or 450,
// belong to no group.
const std::array kGroups{
    SlotGroup{100, 198, "RfReader", device_commands::work},
    SlotGroup{200, 298, "MifareClassic", mifare_commands::work},
    SlotGroup{300, 398, "CpuCosTypeA", cpu_cos_type_a_commands::work},
    SlotGroup{500, 598, "Iso15693", iso15693_commands::work},
    SlotGroup{600, 698, "IcodeSli", icode_sli_commands::work},
    SlotGroup{800, 898, "Cos7816", cos_7816_commands::work},
    SlotGroup{900, 998, "CosFm2", cos_fm2_commands::work},
    SlotGroup{1000, 1098, "CosPboc2", cos_pboc2_commands::work},
    SlotGroup{1100, 1198, "PageTagTypeA", page_tag_commands::work},
};

}  // namespace

RfWork::RfWork(std::shared_ptr<Channel> channel) :
    slots_(std::move(channel))
{
}

RfWork::~RfWork() = default;

int RfWork::work(GCODE code, const Json& request, Json& reply)
{
    // Code 1150 fails the first eight ranges and stops at 1100..1198.
    const auto group = std::find_if(kGroups.begin(), kGroups.end(),
                                    [code](const SlotGroup& g) { return code >= g.first && code <= g.last; });
    if (group == kGroups.end())
        return unknownCommand("RfWork", code, reply);
    // Has to come before the call below, which would otherwise go through a null pointer.
    if (group->work == nullptr)
        return unknownCommand(group->name, code, reply);
    return group->work(slots_, code, request, reply);
}
