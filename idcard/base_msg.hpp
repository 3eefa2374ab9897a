#pragma once
// The card's base message: fixed-width GBK fields, each NUL-terminated within its width.
#include <array>
#include <cstdint>
#include <string>

#include "protocol/envelope.hpp"

class GbkToUtf8;

constexpr std::size_t kBaseMsgSize = 192;
using BaseMsg = std::array<std::uint8_t, kBaseMsgSize>;

// Puts the nine text fields (`name` ... `endDate`) into `reply` as UTF-8. A field that does not
// convert is "". The ID number is taken as it stands; dates go through formatCardDate.
void putBaseMsgFields(const BaseMsg& baseMsg, GbkToUtf8& converter, Json& reply);

// "YYYYMMDD" becomes "YYYY.MM.DD"; any other value (a word such as a permanent end date) is unchanged.
std::string formatCardDate(const std::string& value);
