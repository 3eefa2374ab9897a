#pragma once
// The key-data commands: card keys computed from a card's UID and a master value, without any card
// exchange. Both answer in the handler thread and return a HandlerResult.
#include "protocol/envelope.hpp"

namespace key_data {

// Code 405: a diversified 6-byte Mifare Classic sector key; code 406: a diversified CPU-card key set
// (`type` 0, 1 or 2 each).
int work(GCODE code, const Json& request, Json& reply);

}  // namespace key_data
