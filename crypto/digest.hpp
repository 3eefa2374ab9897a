#pragma once
// One-shot digests and HMACs selected by a small digest number.
#include <cstddef>
#include <cstdint>

#include "codec/buffer.hpp"
#include "crypto/cipher_types.hpp"

namespace Dovrel {

// A plain digest of `length` bytes at `data` when `key` is null or `keyLength` is negative, an HMAC
// with that key otherwise. `output` is resized to the digest size (a fixed binding must hold it).
// False for an unknown digest type, a digest the loaded providers lack, or a result under 16 bytes.
bool digest(DigestType type, const std::uint8_t* data, std::size_t length, IBuffer& output,
            const std::uint8_t* key = nullptr, int keyLength = -1);

}  // namespace Dovrel
