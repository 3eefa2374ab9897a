// The detail text of an activation (code 309): the ATS, the card numbers and the ATS's format and
// coding options.
#pragma once

#include <cstdint>
#include <string>

#include "codec/buffer.hpp"

std::string atsDetailText(const Dovrel::IBuffer& ats, const std::uint8_t* uid, std::uint32_t uidLength);

// The byte at `index` of the ATS, 0 beyond what the card sent.
std::uint8_t atsByte(const Dovrel::IBuffer& ats, std::uint32_t index);

// The compatible card number of a UID: its first 4 bytes when shorter than 5, else its last 4, read
// little-endian.
std::uint32_t uidCardNumber(const std::uint8_t* uid, std::uint32_t uidLength);
