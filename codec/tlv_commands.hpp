#pragma once
// Codes 407 (TLV area to JSON) and 408 (JSON to TLV area), with NDEF messages decoded inside.
#include "protocol/envelope.hpp"

// Request `data` (hex) and `strict` (bool); reply `tlvs` and `retval`. Violation without the fields.
int tlvDecodeCommand(const Json& request, Json& reply);

// Request `tlvs`; reply `data` (hex of the area) and `retval`. Errors 105 and 112 as replies.
int tlvEncodeCommand(const Json& request, Json& reply);
