// AES GCM and CCM with tag and AAD against python3-cryptography; SM4 GCM and CCM exactly when the
// library offers them.
#include <gtest/gtest.h>

#include <string>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"
#include "reference.hpp"

using Dovrel::Cipher;
using Dovrel::CipherType;
using Dovrel::PaddingType;
using Dovrel::StdBuf;
using reference::Bytes;
using reference::toHex;

namespace {

// Seals and opens data with AES GCM and CCM, and checks the result against an independent Python
// implementation. Inputs come from aeadPattern, whose seeds keep key, nonce, plaintext and AAD
// different yet repeatable. The fixture selects the cipher and sets key and nonce, then the
// parameterised tests encrypt a buffer in place, take the tag separately and decrypt the same
// buffer. The remaining tests cover what a pass needs before it can begin, and whether the SM4
// types are offered.
Bytes aeadPattern(std::size_t length, std::uint8_t seed)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(seed * 7 + 13 * i);
    return out;
}

struct AeadCase {
    CipherType type;
    // Pasted into the script as a Python expression, so it must refer to the variable key that the
    // script defines just before it.
    const char* pythonClass;  // AESGCM or AESCCM
    int keyLength;
};

const AeadCase kAeadCases[] = {
    {CipherType::Aes128Gcm, "AESGCM(key)", 16},
    {CipherType::Aes192Gcm, "AESGCM(key)", 24},
    {CipherType::Aes256Gcm, "AESGCM(key)", 32},
    {CipherType::Aes128Ccm, "AESCCM(key, tag_length=16)", 16},
    {CipherType::Aes192Ccm, "AESCCM(key, tag_length=16)", 24},
    {CipherType::Aes256Ccm, "AESCCM(key, tag_length=16)", 32},
};

// Ciphertext followed by the 16-byte tag.
std::string pythonSeal(const AeadCase& c, const Bytes& key, const Bytes& nonce, const Bytes& plain, const Bytes& aad)
{
    // The hex text is compared as a string, so the script prints upper case. An empty AAD becomes
    // None, matching the null pointer the C++ side passes. With 23 plaintext bytes the result is
    // 23 + 16 = 39 bytes, or 78 hex digits.
    return reference::python(std::string("from cryptography.hazmat.primitives.ciphers.aead import AESGCM, AESCCM\n") +
                             "key = bytes.fromhex('" + toHex(key) + "')\n" + "aead = " + c.pythonClass + "\n" +
                             "out = aead.encrypt(bytes.fromhex('" + toHex(nonce) + "'), bytes.fromhex('" +
                             toHex(plain) + "'), " + (aad.empty() ? "None" : "bytes.fromhex('" + toHex(aad) + "')") +
                             ")\nprint(out.hex().upper())\n");
}

class AeadCipherTest : public ::testing::TestWithParam<AeadCase> {
protected:
    void SetUp() override
    {
        // The key length depends on the test parameter, so the key is built here, unlike the fixed
        // inputs below.
        key = aeadPattern(static_cast<std::size_t>(GetParam().keyLength), 3);
        ASSERT_TRUE(cipher.init(GetParam().type, 16));
        cipher.setKey(key.data(), static_cast<int>(key.size()));
        cipher.setIv(nonce.data(), static_cast<int>(nonce.size()));
    }

    Cipher cipher;
    Bytes key;
    const Bytes nonce = aeadPattern(12, 9);
    // 23 bytes is no multiple of the 16-byte AES block, so a cipher that padded its output would
    // show up as a length mismatch.
    const Bytes plain = aeadPattern(23, 1);
    const Bytes aad = aeadPattern(20, 5);
};

// The same cipher object seals and opens twice, once with AAD and once without, under one key and
// nonce. Each call therefore has to start a fresh pass; state left over from the previous one
// would change the output.
TEST_P(AeadCipherTest, SealMatchesPythonAndOpensAgain)
{
    EXPECT_TRUE(cipher.isAead());
    EXPECT_EQ(cipher.blockSize(), 1);
    EXPECT_EQ(cipher.tagLength(), 16);
    for (const Bytes& extra : {aad, Bytes{}}) {
        const std::string expected = pythonSeal(GetParam(), key, nonce, plain, extra);
        StdBuf data;
        data.assign(plain.data(), static_cast<std::uint32_t>(plain.size()));
        StdBuf tag;
        ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, extra.empty() ? nullptr : extra.data(),
                                   static_cast<int>(extra.size()), &tag));
        // Encryption replaced the plaintext in data and put the tag in its own buffer, so the two
        // are joined to match Python's single output.
        EXPECT_EQ(toHex(data) + toHex(tag), expected);
        // The decrypt call below states a tag length of 16, so a shorter tag must stop the test
        // before those bytes are read.
        ASSERT_EQ(tag.size(), 16u);

        ASSERT_TRUE(cipher.decrypt(PaddingType::None, data, extra.empty() ? nullptr : extra.data(),
                                   static_cast<int>(extra.size()), tag.data(), 16));
        EXPECT_EQ(toHex(data), toHex(plain));
    }
}

TEST_P(AeadCipherTest, WrongTagOrAadFailsToOpen)
{
    StdBuf data;
    data.assign(plain.data(), static_cast<std::uint32_t>(plain.size()));
    StdBuf tag;
    ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, aad.data(), static_cast<int>(aad.size()), &tag));
    // Decryption works in place, so the ciphertext is kept here and restored before each further
    // attempt. Otherwise a later refusal could come from damaged data instead of the input under
    // test.
    const Bytes sealed(data.data(), data.data() + data.size());

    Bytes badTag(tag.data(), tag.data() + tag.size());
    badTag[3] ^= 1;
    EXPECT_FALSE(cipher.decrypt(PaddingType::None, data, aad.data(), static_cast<int>(aad.size()), badTag.data(), 16));

    data.assign(sealed.data(), static_cast<std::uint32_t>(sealed.size()));
    Bytes badAad = aad;
    badAad[0] ^= 0x80;
    EXPECT_FALSE(
        cipher.decrypt(PaddingType::None, data, badAad.data(), static_cast<int>(badAad.size()), tag.data(), 16));

    // A tag given with length 0 is refused before anything is decrypted.
    data.assign(sealed.data(), static_cast<std::uint32_t>(sealed.size()));
    EXPECT_FALSE(cipher.decrypt(PaddingType::None, data, aad.data(), static_cast<int>(aad.size()), tag.data(), 0));
}

INSTANTIATE_TEST_SUITE_P(GcmCcm, AeadCipherTest, ::testing::ValuesIn(kAeadCases),
                         [](const auto& info) { return "type" + std::to_string(static_cast<int>(info.param.type)); });

// CCM authenticates the message length in its first block, so the length must be known before any
// data. A total of 0 is refused here, and the same object then accepts 16.
TEST(AeadCipher, CcmNeedsTheTotalLengthInAdvance)
{
    Cipher cipher;
    const Bytes key = aeadPattern(16, 1);
    const Bytes nonce = aeadPattern(12, 2);
    ASSERT_TRUE(cipher.init(CipherType::Aes128Ccm, 16));
    cipher.setKey(key.data(), 16);
    cipher.setIv(nonce.data(), 12);
    EXPECT_FALSE(cipher.begin(true, nullptr, 0, 0));
    EXPECT_TRUE(cipher.begin(true, nullptr, 0, 16));
}

TEST(AeadCipher, GcmWithoutAnIvFails)
{
    Cipher cipher;
    const Bytes key = aeadPattern(16, 1);
    ASSERT_TRUE(cipher.init(CipherType::Aes128Gcm, 16));
    cipher.setKey(key.data(), 16);
    // Key and total length are both given, which leaves the absent IV as the reason for the
    // refusal.
    EXPECT_FALSE(cipher.begin(true, nullptr, 0, 16));
}

TEST(AeadCipher, Sm4AeadTypesFollowTheLibrary)
{
    const std::string listing = reference::python(
        "import subprocess\n"
        "print(subprocess.run(['openssl', 'list', '-cipher-algorithms'], capture_output=True, "
        "text=True).stdout.upper())\n");
    // The comparison works both ways: init must succeed when the openssl tool lists the name and
    // fail when it does not. The listing is upper-cased by the script to match these names.
    for (auto [type, name] : {std::pair{CipherType::Sm4Gcm, "SM4-GCM"}, std::pair{CipherType::Sm4Ccm, "SM4-CCM"}}) {
        Cipher cipher;
        EXPECT_EQ(cipher.init(type, 16), listing.find(name) != std::string::npos) << name;
    }
}

}  // namespace
