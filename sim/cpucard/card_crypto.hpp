// The card's own cryptography: DES and triple DES blocks (from OpenSSL), the ISO 9797-1 MAC with
// padding method 2 that line protection and the purse use, and the encipherment of SM data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"

namespace sim::cpu {

using Block = std::array<std::uint8_t, 8>;

// ECB over whole 8-byte blocks with an 8-byte (DES) or 16-byte (two-key triple DES) key; nullopt for
// another key length or data that is not a multiple of 8.
std::optional<Bytes> ecbEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
std::optional<Bytes> ecbDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// ISO 9797-1 padding method 2 (80, then zeros up to a multiple of 8, always at least the 80) and MAC
// algorithm 1 (8-byte key) or 3 (16-byte key: single-DES chain with the left half, triple DES on the last
// block). nullopt for another key length.
std::optional<Block> mac(std::span<const std::uint8_t> key, const Block& iv, std::span<const std::uint8_t> data);

// A 16-byte key folded to single DES (left half XOR right half); an 8-byte key as it is.
Bytes foldKey(std::span<const std::uint8_t> key);

// LD || data, completed with 80 and zeros when not already a multiple of 8, then enciphered.
std::optional<Bytes> encipherWithLength(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
// The inverse; nullopt when the cryptogram, its length byte or its padding is wrong. Both padding forms
// are taken: none when LD || data fills the blocks, or 80 and zeros.
std::optional<Bytes> decipherWithLength(std::span<const std::uint8_t> key, std::span<const std::uint8_t> cryptogram);

}  // namespace sim::cpu
