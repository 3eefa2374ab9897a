#pragma once
// The payload cipher of an encrypted UDP channel: AES-128-CBC with PKCS#7 padding, every datagram
// in a fresh pass from the stored IV, so equal payloads give equal ciphertexts.
#include <memory>
#include <string_view>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"

class DatagramCipher {
public:
    static constexpr std::size_t kKeyAndIvLength = 32;

    // Key bytes 0..15 and IV bytes 16..31 of `keyAndIv` (32 bytes); null when the cipher cannot be set up.
    static std::unique_ptr<DatagramCipher> create(std::string_view keyAndIv);

    // Encrypts the payload in place; false when it cannot be encrypted.
    bool encrypt(Dovrel::IBuffer& payload);
    // Decrypts a received datagram in place; false when it is no ciphertext of this key: not whole
    // blocks, or padding that does not check out byte for byte.
    bool decrypt(Dovrel::IBuffer& datagram);

private:
    Dovrel::Cipher cipher_;
};
