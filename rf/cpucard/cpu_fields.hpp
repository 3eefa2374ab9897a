// What the CPU-card groups share in reading requests and writing replies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/buffer.hpp"
#include "cpucard/status_words.hpp"
#include "protocol/envelope.hpp"

namespace cpu_fields {

// A hex text field into `out` (at most maxLen bytes, 0 for no limit): false with `result` set when the
// command ends here (a missing or non-text field: protocol violation; text that does not read: 105).
bool readHex(const Json& request, const char* key, Dovrel::IBuffer& out, std::uint32_t maxLen, Json& reply,
             int& result);

// A PIN as decimal digits, two per byte, an odd count completed with F, at most 6 bytes.
bool readPin(std::string_view text, std::array<std::uint8_t, 6>& pin, std::uint32_t& length);

std::string hexText(const std::uint8_t* bytes, std::uint32_t length);

// `retval` the status word as a number, error 0: the reply is complete.
int answer(Json& reply, Dovrel::cos_err::SW sw);

}  // namespace cpu_fields
