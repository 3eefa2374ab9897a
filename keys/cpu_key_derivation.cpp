/*
 * Computes three kinds of CPU-card key sets from the first four UID bytes and the caller's master
 * values. labelKeys needs only XOR and cannot fail, while tweakedKeys and shuffledKeys go through
 * ecb, which changes its bytes in place. When one of these two returns false, its output array may
 * be partly written and must not be used.
 */
#include "keys/cpu_key_derivation.hpp"

#include <algorithm>
#include <cstdio>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"
#include "keys/installation_constants.hpp"

namespace key_data {

namespace {

std::uint8_t byte(unsigned value)
{
    return static_cast<std::uint8_t>(value);
}

// DES (8-byte key) or two-key triple DES (16-byte key) in ECB over whole blocks, in place.
bool ecb(Dovrel::Cipher& cipher, const std::uint8_t* key, int keyLength, bool encrypt, std::uint8_t* bytes,
         std::uint32_t length)
{
    const Dovrel::CipherType type = keyLength == 8 ? Dovrel::CipherType::DesEcb : Dovrel::CipherType::DesEde2Ecb;
    if (!cipher.init(type, 16) || !cipher.setKey(key, keyLength))
        return false;
    // No padding is added, so length has to be a multiple of the 8-byte DES block.
    Dovrel::BindBuf data(bytes, length, length);
    return encrypt ? cipher.encrypt(Dovrel::PaddingType::None, data, nullptr, 0, nullptr)
                   : cipher.decrypt(Dovrel::PaddingType::None, data, nullptr, 0, nullptr, 0);
}

}  // namespace

std::array<Key8, 5> labelKeys(const std::uint8_t* uid, std::uint16_t dealerCode, std::uint8_t code,
                              const std::array<std::uint8_t, 4>& dealerParam)
{
    char h[9];
    // The UID enters as hex text with its last byte first: 04 A1 B2 C3 gives "C3B2A104". The ninth
    // place holds the terminator.
    std::snprintf(h, sizeof h, "%02X%02X%02X%02X", uid[3], uid[2], uid[1], uid[0]);
    std::array<Key8, 5> keys{};
    for (std::size_t k = 0; k < kKeyLabels.size(); ++k) {
        // The XOR works on character codes: with the UID above, byte 0 of the first key is '-'
        // (0x2D) ^ 'C' (0x43) = 0x6E.
        for (std::size_t i = 0; i < 8; ++i)
            keys[k][i] = byte(kKeyLabels[k][3 + i] ^ h[i]);
    }
    // The fifth key has no label and mixes the dealer values into the same hex text; its third
    // byte is the bare character h[2].
    keys[4] = {byte((dealerCode >> 8) ^ h[0]),
               byte((dealerCode & 0xFF) ^ h[1]),
               byte(h[2]),
               byte(code ^ h[3]),
               byte(dealerParam[0] ^ h[4]),
               byte(dealerParam[1] ^ h[5]),
               byte(dealerParam[2] ^ h[6]),
               byte(dealerParam[3] ^ h[7])};
    return keys;
}

bool tweakedKeys(const std::uint8_t* uid, const std::array<std::uint8_t, 6>& sysKey, std::array<Key16, 6>& keys)
{
    const unsigned u0 = uid[0], u1 = uid[1], u2 = uid[2], u3 = uid[3];
    const std::array<std::uint8_t, 6>& s = sysKey;
    Dovrel::Cipher cipher;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        // The first key uses the system key's first byte plus one, with 0xFF wrapping to 0x00. The
        // other keys share b and differ only through their tweak in DES key byte 5.
        const std::uint8_t b = byte(k == 0 ? s[0] + 1u : s[0]);
        const std::uint8_t desKey[8] = {
            byte(b ^ (u2 + u1 + u3)),
            byte(u0 ^ u1 ^ u2 ^ s[1]),
            byte(s[2] ^ (u2 + u0)),
            byte(s[3] ^ (u3 + u1)),
            byte(s[4] ^ u1 ^ u3),
            byte((kKeyTweaks[k] + s[5]) ^ u0 ^ u2),
            b,
            s[1],
        };
        std::uint8_t r[16] = {byte(u0), byte(u1), byte(u2), byte(u3), b, s[1], kBlockFiller[0], kBlockFiller[1]};
        if (!ecb(cipher, desKey, 8, true, r, 8))
            return false;
        // The second half is the first half encrypted once more under the same DES key; together
        // they form the 16-byte triple DES key used below.
        std::copy(r, r + 8, r + 8);
        if (!ecb(cipher, desKey, 8, true, r + 8, 8))
            return false;

        Key16& key = keys[k];
        // UID 04 A1 B2 C3 gives the plaintext 04 A1 B2 C3 twice, then its complement FB 5E 4D 3C
        // twice.
        for (std::size_t i = 0; i < 8; ++i) {
            key[i] = uid[i % 4];
            key[8 + i] = byte(~uid[i % 4]);
        }
        if (!ecb(cipher, r, 16, true, key.data(), 16))
            return false;
    }
    return true;
}

bool shuffledKeys(const std::uint8_t* uid, const Key8& sysKey, std::array<Key16, 9>& keys)
{
    Key16 master;
    for (std::size_t i = 0; i < 16; ++i)
        master[i] = uid[i % 4];
    Dovrel::Cipher cipher;
    // Both halves start as the same 8 bytes; encrypting one and decrypting the other is what sets
    // them apart.
    if (!ecb(cipher, sysKey.data(), 8, true, master.data(), 8) ||
        !ecb(cipher, sysKey.data(), 8, false, master.data() + 8, 8)) {
        return false;
    }
    keys[0] = master;
    for (std::size_t k = 0; k < kKeyShuffles.size(); ++k) {
        const KeyShuffle& shuffle = kKeyShuffles[k];
        for (std::size_t i = 0; i < 16; ++i) {
            // For AMK, byte 0 is the complement of master[3] because mask bit 0 is set, while byte
            // 8 is master[11] unchanged because bit 8 is clear.
            const bool complement = (shuffle.complementMask >> i) & 1u;
            keys[k + 1][i] = byte(master[shuffle.permutation[i]] ^ (complement ? 0xFFu : 0u));
        }
    }
    return true;
}

}  // namespace key_data
