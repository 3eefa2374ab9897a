// The ISO 7816 file and key commands of one reader slot (codes 800..898) on the CPU card `cpuId` names.
#pragma once

#include "protocol/envelope.hpp"
#include "rf/manager/reader_slots.hpp"

namespace cos_7816_commands {

int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace cos_7816_commands
