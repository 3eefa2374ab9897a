#pragma once
// Codes 407 (TLV area to JSON) and 408 (JSON to TLV area), with NDEF messages decoded inside.
#include "protocol/envelope.hpp"

namespace tlv {

// 407: request `data` (hex) and `strict` (bool); reply `tlvs` and `retval`. Violation without the fields.
// 408: request `tlvs`; reply `data` (hex of the area) and `retval`. Errors 105 and 112 as replies.
int work(GCODE code, const Json& request, Json& reply);

}  // namespace tlv
