/*
 * Performs one DES operation on a buffer in place, or lets the key record's provider do it.
 * cryptWith picks the path; cryptLocally chooses the cipher type by key length and rekeys the
 * caller's Cipher.
 */
#include "cpucard/key_crypt.hpp"

#include <algorithm>
#include <array>

namespace Dovrel::cos_7816 {

namespace {

constexpr int kBlock = 8;

}  // namespace

cos_err::SW cryptLocally(Cipher& cipher, ProviderCbType operation, const _KeyData& key, const std::uint8_t* iv,
                         IBuffer& buffer)
{
    if (key.alg != key_alg::Binary || static_cast<std::uint8_t>(operation) > 3)
        return cos_err::ParameterError;
    std::array<std::uint8_t, _KeyData::kMaxKey> bytes = key.key;
    int length = std::min<int>(key.length, _KeyData::kMaxKey);
    // Folding works on the copy, so the caller's record keeps its 16 bytes. Bytes 0 to 7 are XORed
    // with bytes 8 to 15, and length 8 then selects single DES.
    if (operation == ProviderCbType::FoldedMac && length == 16) {
        for (int i = 0; i < kBlock; ++i)
            bytes[i] ^= bytes[i + kBlock];
        length = kBlock;
    }
    const CipherType ecb = typeFor(CipherFamily::Des, length, CipherMode::Ecb);
    if (ecb == CipherType::None)
        return cos_err::ParameterError;
    bool ok = false;
    if (operation == ProviderCbType::Encrypt || operation == ProviderCbType::Decrypt) {
        // No padding is added, so the caller must bring whole 8-byte blocks; `iv` plays no part in
        // ECB.
        ok = cipher.init(ecb, 16) && cipher.setKey(bytes.data(), length) &&
             (operation == ProviderCbType::Encrypt ? cipher.encrypt(PaddingType::None, buffer, nullptr, 0, nullptr)
                                                   : cipher.decrypt(PaddingType::None, buffer, nullptr, 0, nullptr, 0));
    } else {
        static constexpr std::uint8_t kZeros[kBlock] = {};
        ok = cipher.setKey(bytes.data(), length) && cipher.setIv(iv != nullptr ? iv : kZeros, kBlock) &&
             cipher.cardMac(buffer, ecb, CipherType::DesCbc);
    }
    return ok ? cos_err::Success : cos_err::ParameterError;
}

cos_err::SW cryptWith(Cipher& cipher, ProviderCbType operation, const _KeyData& key, const std::uint8_t* iv,
                      IBuffer& buffer)
{
    // The provider comes first because its record need not hold key bytes, and the local check of
    // alg would refuse it.
    if (key.provider)
        return key.provider(operation, key, iv, buffer);
    return cryptLocally(cipher, operation, key, iv, buffer);
}

}  // namespace Dovrel::cos_7816
