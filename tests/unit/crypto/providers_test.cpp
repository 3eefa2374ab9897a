// Provider loading as the service does it at start-up. Built into its own binary: nothing else in
// the process loads providers before these tests do.
#include <gtest/gtest.h>

#include <openssl/provider.h>

#include <string>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"
#include "crypto/providers.hpp"
#include "reference.hpp"

namespace {

bool singleDesEncrypts(reference::Bytes& out)
{
    const reference::Bytes key = reference::fromHex("133457799BBCDFF1");
    Dovrel::Cipher cipher;
    if (!cipher.init(Dovrel::CipherType::DesEcb, 16))
        return false;
    cipher.setKey(key.data(), 8);
    std::uint8_t block[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    Dovrel::BindBuf data(block, 8, 8);
    if (!cipher.encrypt(Dovrel::PaddingType::None, data, nullptr, 0, nullptr))
        return false;
    out.assign(block, block + 8);
    return true;
}

// A program directory without provider modules: both come from the library's own module directory.
TEST(CryptoProviders, SingleDesWorksAfterLoadingFromTheFallbackPath)
{
    ASSERT_TRUE(Dovrel::loadCryptoProviders("/nonexistent/program/dir"));
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);

    reference::Bytes encrypted;
    ASSERT_TRUE(singleDesEncrypts(encrypted));
    // The classic worked example of the DES standard's tutorials.
    EXPECT_EQ(reference::toHex(encrypted), "85E813540F0AB405");

    // The default provider is there too: AES still works.
    Dovrel::Cipher aes;
    EXPECT_TRUE(aes.init(Dovrel::CipherType::Aes128Cbc, 16));
}

TEST(CryptoProviders, LoadingTwiceIsHarmless)
{
    ASSERT_TRUE(Dovrel::loadCryptoProviders("/nonexistent/program/dir"));
    ASSERT_TRUE(Dovrel::loadCryptoProviders("/tmp"));
    reference::Bytes encrypted;
    EXPECT_TRUE(singleDesEncrypts(encrypted));
}

}  // namespace
