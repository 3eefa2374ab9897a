// The PBOC purse commands of one reader slot (codes 1000..1098) on the CPU card `cpuId` names.
#pragma once

#include "protocol/envelope.hpp"
#include "rf/manager/reader_slots.hpp"

namespace cos_pboc2_commands {

int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace cos_pboc2_commands
