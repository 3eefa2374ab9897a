// The `orderData` object of the purse transactions: what the page sends for the first step, the whole
// record it gets back, and that record sent again for the second step.
#pragma once

#include "cpucard/purse_order.hpp"
#include "protocol/envelope.hpp"

namespace purse_order_json {

// Ok, or what the handler answers: a protocol violation, or error 105 set in the reply.
enum class Read { Ok, Malformed, Refused };

// `number` (6 hex bytes), `money`, `times`; with `withReq` also the `REQ` object of a first step's reply.
Read readOrder(const Json& orderData, bool withReq, Dovrel::cos_pboc::PurseOrder& order, Json& reply);

// The record as `orderData`; `Commit` only after a second step.
Json orderJson(const Dovrel::cos_pboc::PurseOrder& order, bool withCommit);

}  // namespace purse_order_json
