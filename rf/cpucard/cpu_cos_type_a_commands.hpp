// The Type-A CPU card commands of one reader slot (codes 300..398): activation, UID and ATS, raw and
// structured APDUs with optional secure messaging.
#pragma once

#include "protocol/envelope.hpp"
#include "rf/manager/reader_slots.hpp"

namespace cpu_cos_type_a_commands {

int work(ReaderSlots& slots, GCODE code, const Json& request, Json& reply);

}  // namespace cpu_cos_type_a_commands
