// The key record of card commands: a key given in the request, or the page as its keeper (then every
// cryptographic step goes to the page through `provider`), with the secure-messaging choices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "codec/buffer.hpp"
#include "cpucard/status_words.hpp"

namespace Dovrel::cos_7816 {

// What the provider (or the local `crypt`) is asked to do; the numbers travel to the page.
enum class ProviderCbType : std::uint8_t {
    Encrypt = 0,
    Decrypt = 1,
    Mac = 2,        // ISO 9797-1 CBC-MAC, 8-byte initial vector
    FoldedMac = 3,  // the same with a 16-byte key folded to single DES
};

// The key forms of `alg`.
namespace key_alg {
constexpr std::uint8_t Digits = 1;  // decimal digits, two per byte
constexpr std::uint8_t Binary = 2;  // key bytes from hex
}  // namespace key_alg

struct _KeyData;

// Transforms `buffer` in place with the record's key; `iv` is 8 bytes or null.
using Provider =
    std::function<cos_err::SW(ProviderCbType type, const _KeyData& key, const std::uint8_t* iv, IBuffer& buffer)>;

struct _KeyData {
    static constexpr std::size_t kMaxKey = 16;

    Provider provider;  // set when the page keeps the key
    std::uint8_t alg = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, kMaxKey> key{};
    bool enc = false;  // secure messaging: encipher command data, decipher response data
    bool mac = false;  // secure messaging: MAC commands, check response MACs

    void clear() { *this = _KeyData{}; }
};

}  // namespace Dovrel::cos_7816
