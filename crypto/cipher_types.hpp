#pragma once
// The numbers that select a cipher, a mode, a padding scheme and a digest. Callers and stored settings
// use these exact values, so they are fixed; `typeFor` picks a cipher type from a key length.
#include <cstdint>

namespace Dovrel {

enum class CipherType : std::uint8_t {
    None = 0,
    DesEcb = 1,
    DesEde2Ecb = 2,  // two-key triple DES
    DesEde3Ecb = 3,  // three-key triple DES
    Aes128Ecb = 4,
    Aes192Ecb = 5,
    Aes256Ecb = 6,
    TeaEcb = 7,
    XteaEcb = 8,
    Sm4Ecb = 9,
    DesCbc = 10,
    DesEde2Cbc = 11,
    DesEde3Cbc = 12,
    Aes128Cbc = 13,
    Aes192Cbc = 14,
    Aes256Cbc = 15,
    TeaCbc = 16,
    XteaCbc = 17,
    Sm4Cbc = 18,
    Aes128Ccm = 19,
    Aes192Ccm = 20,
    Aes256Ccm = 21,
    Sm4Ccm = 22,
    Aes128Gcm = 23,
    Aes192Gcm = 24,
    Aes256Gcm = 25,
    Sm4Gcm = 26,
    Xxtea = 27,
};

// The mode as the cipher object keeps it (mapped from the library's own mode numbers).
enum class CipherMode : std::uint8_t {
    None = 0,
    Stream = 1,
    Ecb = 2,
    Cbc = 3,
    Cfb = 4,
    Ofb = 5,
    Ctr = 6,
    Gcm = 7,
    Ccm = 8,
    Xts = 9,
    KeyWrap = 10,
    Ocb = 11,
    Siv = 12,
};

enum class CipherFamily : std::uint8_t { Des = 1, Aes = 2, Tea = 3, Xtea = 4, Xxtea = 5, Sm4 = 6 };

enum class PaddingType : std::uint8_t {
    None = 0,
    Pkcs7 = 1,
    Zeros = 2,
    AnsiX923 = 3,   // zeros, then the count
    Iso10126 = 4,   // random bytes, then the count
    Iso9797M2 = 5,  // 0x80, then zeros
};

enum class DigestType : std::uint8_t {
    Mdc2 = 0,
    Md4 = 1,
    Md5 = 2,
    Md5Sha1 = 3,
    Sha1 = 4,
    Ripemd160 = 5,
    Sm3 = 6,
    Sha224 = 7,
    Sha256 = 8,
    Sha384 = 9,
    Sha512 = 10,
    Sha512_224 = 11,
    Sha512_256 = 12,
    Sha3_224 = 13,
    Sha3_256 = 14,
    Sha3_384 = 15,
    Sha3_512 = 16,
    Shake128 = 17,
    Shake256 = 18,
    Blake2s256 = 19,
    Blake2b512 = 20,
    Whirlpool = 21,
};

// The cipher type for a family, a key length in bytes and a mode; CipherType::None when the
// combination does not exist. XXTEA has no mode (CipherMode::None).
CipherType typeFor(CipherFamily family, int keyLength, CipherMode mode);

}  // namespace Dovrel
