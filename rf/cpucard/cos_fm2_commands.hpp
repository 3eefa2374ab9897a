// The FM COS personalisation commands of one reader slot (codes 900..998) on the CPU card `cpuId` names.
#pragma once

#include "protocol/envelope.hpp"
#include "rf/manager/reader_slots.hpp"

namespace cos_fm2_commands {

int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace cos_fm2_commands
