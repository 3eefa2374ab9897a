/*
 * Resolves a cipher number either to the fixed shape of an own algorithm or to an OpenSSL cipher
 * object. Callers ask isOwnCipher first and then use ownCipherShape or libraryCipher; modeOf
 * translates the mode of a library cipher. The number is the index into the table of built-in
 * ciphers, so table order and enum values must stay in step.
 */
#include "crypto/cipher_table.hpp"

#include <iterator>

#include <openssl/evp.h>

namespace Dovrel {

namespace {

using CipherGetter = const EVP_CIPHER* (*)();

// Indexed by CipherType; null where the type is not a built-in library cipher.
constexpr CipherGetter kBuiltIn[] = {
    nullptr,  // 0: none
    EVP_des_ecb,     EVP_des_ede_ecb, EVP_des_ede3_ecb, EVP_aes_128_ecb,  EVP_aes_192_ecb, EVP_aes_256_ecb,
    nullptr,  // 7: TEA
    nullptr,  // 8: XTEA
    EVP_sm4_ecb,     EVP_des_cbc,     EVP_des_ede_cbc,  EVP_des_ede3_cbc, EVP_aes_128_cbc, EVP_aes_192_cbc,
    EVP_aes_256_cbc,
    nullptr,  // 16: TEA-CBC
    nullptr,  // 17: XTEA-CBC
    EVP_sm4_cbc,     EVP_aes_128_ccm, EVP_aes_192_ccm,  EVP_aes_256_ccm,
    nullptr,  // 22: SM4-CCM, fetched by name
    EVP_aes_128_gcm, EVP_aes_192_gcm, EVP_aes_256_gcm,
    nullptr,  // 26: SM4-GCM, fetched by name
    nullptr,  // 27: XXTEA
};

const char* fetchedName(CipherType type)
{
    switch (type) {
        case CipherType::Sm4Ccm:
            return "SM4-CCM";
        case CipherType::Sm4Gcm:
            return "SM4-GCM";
        default:
            return nullptr;
    }
}

}  // namespace

// The types listed here have null entries in kBuiltIn and no fetched name, so libraryCipher finds
// nothing for them.
bool isOwnCipher(CipherType type)
{
    switch (type) {
        case CipherType::TeaEcb:
        case CipherType::XteaEcb:
        case CipherType::TeaCbc:
        case CipherType::XteaCbc:
        case CipherType::Xxtea:
            return true;
        default:
            return false;
    }
}

OwnCipherShape ownCipherShape(CipherType type)
{
    switch (type) {
        case CipherType::TeaCbc:
        case CipherType::XteaCbc:
            return {CipherMode::Cbc, 8, 16, 8};
        case CipherType::Xxtea:
            // The block is one 4-byte word, which is also the padding unit: with PKCS7, 5 bytes
            // become 8, while 3 become 4, a single word that the cipher refuses.
            return {CipherMode::None, 4, 16, 0};
        default:
            // Covers TeaEcb and XteaEcb; a new own type without its own case would get this shape
            // too.
            return {CipherMode::Ecb, 8, 16, 0};
    }
}

LibraryCipher libraryCipher(CipherType type)
{
    const auto index = static_cast<std::size_t>(type);
    // The table has 28 entries, so a number of 28 or more yields no cipher.
    if (index >= std::size(kBuiltIn))
        return {};
    if (kBuiltIn[index] != nullptr)
        return {kBuiltIn[index](), nullptr};
    const char* name = fetchedName(type);
    if (name == nullptr)
        return {};
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, name, nullptr);
    // Both members hold the same pointer. A failed fetch makes both null, which the caller sees as
    // no cipher.
    return {fetched, fetched};
}

// Translating by named constant keeps CipherMode values independent of the library's numbering; a
// mode without a case becomes None.
CipherMode modeOf(const EVP_CIPHER* cipher)
{
    switch (EVP_CIPHER_get_mode(cipher)) {
        case EVP_CIPH_STREAM_CIPHER:
            return CipherMode::Stream;
        case EVP_CIPH_ECB_MODE:
            return CipherMode::Ecb;
        case EVP_CIPH_CBC_MODE:
            return CipherMode::Cbc;
        case EVP_CIPH_CFB_MODE:
            return CipherMode::Cfb;
        case EVP_CIPH_OFB_MODE:
            return CipherMode::Ofb;
        case EVP_CIPH_CTR_MODE:
            return CipherMode::Ctr;
        case EVP_CIPH_GCM_MODE:
            return CipherMode::Gcm;
        case EVP_CIPH_CCM_MODE:
            return CipherMode::Ccm;
        case EVP_CIPH_XTS_MODE:
            return CipherMode::Xts;
        case EVP_CIPH_WRAP_MODE:
            return CipherMode::KeyWrap;
        case EVP_CIPH_OCB_MODE:
            return CipherMode::Ocb;
        case EVP_CIPH_SIV_MODE:
            return CipherMode::Siv;
        default:
            return CipherMode::None;
    }
}

}  // namespace Dovrel
