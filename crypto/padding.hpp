#pragma once
// Block padding before encryption and its removal after decryption.
#include <cstdint>

#include "codec/buffer.hpp"
#include "crypto/cipher_types.hpp"

namespace Dovrel {

// Appends 1..blockSize padding bytes (a whole block when the length is already a multiple). Fails on
// empty data, an unknown type, or type None on data that is not block-aligned. Block sizes below 2
// (stream-like AEAD modes) need no padding.
bool pad(PaddingType type, int blockSize, IBuffer& data);

// The length `data` keeps once its padding is removed; 0 when the padding does not check out.
std::uint32_t unpaddedLength(PaddingType type, int blockSize, const IBuffer& data);

}  // namespace Dovrel
