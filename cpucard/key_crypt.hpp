// The local cryptograms of CPU-card commands with a binary key record: DES or triple DES in ECB, the
// ISO 9797-1 card MAC, and the MAC with a 16-byte key folded to single DES.
#pragma once

#include <cstdint>

#include "codec/buffer.hpp"
#include "cpucard/key_data.hpp"
#include "cpucard/status_words.hpp"
#include "crypto/cipher.hpp"

namespace Dovrel::cos_7816 {

// 90 00, or 6A 86 for a key that is not binary, an unknown operation or a cipher step that fails.
// MACs replace `buffer` by the 8-byte MAC block; `iv` (8 bytes) null means zeros.
cos_err::SW cryptLocally(Cipher& cipher, ProviderCbType operation, const _KeyData& key, const std::uint8_t* iv,
                         IBuffer& buffer);

// Through the record's provider when it has one, else locally.
cos_err::SW cryptWith(Cipher& cipher, ProviderCbType operation, const _KeyData& key, const std::uint8_t* iv,
                      IBuffer& buffer);

}  // namespace Dovrel::cos_7816
