/*
 * Computes a digest or an HMAC in one call: the type number indexes a table of OpenSSL getters,
 * the output is sized from the digest found, and the final length is set from what was actually
 * written.
 */
#include "crypto/digest.hpp"

#include <openssl/evp.h>

namespace Dovrel {

namespace {

using DigestGetter = const EVP_MD* (*)();

// Some distributions build the library without MDC2; that digest then simply fails.
const EVP_MD* mdc2()
{
#ifndef OPENSSL_NO_MDC2
    // The wrapper keeps slot 0 of the table filled in either build, so the other digests keep
    // their indexes.
    return EVP_mdc2();
#else
    return nullptr;
#endif
}

// Indexed by DigestType.
constexpr DigestGetter kDigests[] = {
    mdc2,         EVP_md4,      EVP_md5,      EVP_md5_sha1,   EVP_sha1,       EVP_ripemd160, EVP_sm3,      EVP_sha224,
    EVP_sha256,   EVP_sha384,   EVP_sha512,   EVP_sha512_224, EVP_sha512_256, EVP_sha3_224,  EVP_sha3_256, EVP_sha3_384,
    EVP_sha3_512, EVP_shake128, EVP_shake256, EVP_blake2s256, EVP_blake2b512, EVP_whirlpool,
};

constexpr std::size_t kMinimumOutput = 16;

bool hmac(const EVP_MD* md, const std::uint8_t* key, int keyLength, const std::uint8_t* data, std::size_t length,
          std::uint8_t* out, std::size_t outSize, std::size_t& produced)
{
    return EVP_Q_mac(nullptr, "HMAC", nullptr, EVP_MD_get0_name(md), nullptr, key, static_cast<std::size_t>(keyLength),
                     data, length, out, outSize, &produced) != nullptr;
}

}  // namespace

bool digest(DigestType type, const std::uint8_t* data, std::size_t length, IBuffer& output, const std::uint8_t* key,
            int keyLength)
{
    const auto index = static_cast<std::size_t>(type);
    if (index >= std::size(kDigests))
        return false;
    const EVP_MD* md = kDigests[index]();
    if (md == nullptr)
        return false;
    const int size = EVP_MD_get_size(md);
    // The buffer must have its full size before the library writes into it, for example 32 bytes
    // for SHA-256.
    if (size <= 0 || !output.resize(static_cast<std::uint32_t>(size)))
        return false;

    std::size_t produced = 0;
    bool ok;
    // A non-null key of length 0 still selects an HMAC, with an empty key.
    if (key != nullptr && keyLength >= 0) {
        ok = hmac(md, key, keyLength, data, length, output.data(), output.size(), produced);
    } else {
        unsigned int written = 0;
        ok = EVP_Digest(data, length, output.data(), &written, md, nullptr) == 1;
        produced = written;
    }
    ok = ok && produced >= kMinimumOutput;
    // A failed computation empties the output, whereas an unknown type returns earlier and leaves
    // it untouched.
    output.resize(ok ? static_cast<std::uint32_t>(produced) : 0);
    return ok;
}

}  // namespace Dovrel
