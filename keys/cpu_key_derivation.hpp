#pragma once
// Diversified CPU-card key sets (code 406) from the card's UID bytes u0..u3 and the request's master
// values. Types 1 and 2 run DES through the cipher engine and fail only when it does.
#include <array>
#include <cstdint>

namespace key_data {

using Key8 = std::array<std::uint8_t, 8>;
using Key16 = std::array<std::uint8_t, 16>;

// Type 0: ACK_USER, ACK_KEY, ACK_CODE, ACK_JXS and EAK, in that order.
inline constexpr std::array<const char*, 5> kLabelKeyNames = {"ACK_USER", "ACK_KEY", "ACK_CODE", "ACK_JXS", "EAK"};
std::array<Key8, 5> labelKeys(const std::uint8_t* uid, std::uint16_t dealerCode, std::uint8_t code,
                              const std::array<std::uint8_t, 4>& dealerParam);

// Type 1: six keys, each from its own DES key built from the UID, the system key and a tweak.
inline constexpr std::array<const char*, 6> kTweakedKeyNames = {"ACK", "EAK2", "EAK4", "PK1", "LK1", "TAC"};
bool tweakedKeys(const std::uint8_t* uid, const std::array<std::uint8_t, 6>& sysKey, std::array<Key16, 6>& keys);

// Type 2: a master key from the system key, then shuffled and complemented copies of it.
inline constexpr std::array<const char*, 9> kShuffledKeyNames = {"ACK", "AMK", "PUK", "RPK", "PK1",
                                                                 "PK2", "LK1", "LK2", "TAC"};
bool shuffledKeys(const std::uint8_t* uid, const Key8& sysKey, std::array<Key16, 9>& keys);

}  // namespace key_data
