// A card's compatible card number: how the card groups show a UID as a number too.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/iso14443a_card.hpp"

// The last four UID bytes read as a little-endian number; 0 without a card.
std::uint32_t compatibleCardNumber(const Iso14443ACard& card);

// The compatible card number as ten zero-filled decimal digits.
std::string compatibleCardNumberText(const Iso14443ACard& card);
