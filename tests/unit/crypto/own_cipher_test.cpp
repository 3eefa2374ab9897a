// TEA, XTEA (ECB and CBC) and XXTEA at 64 cycles against a reference implementation that first
// reproduces the published vectors of those algorithms.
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

const Bytes kKey = reference::fromHex("0123456789ABCDEFFEDCBA9876543210");
const Bytes kIv = reference::fromHex("A1B2C3D4E5F60718");

// Fills each byte with 0x30 + 29 * i cut to eight bits, so i = 8 gives 280, stored as 0x18. As 29
// is odd, no value repeats within 256 bytes: the 8-byte blocks of one input all differ, and a
// swapped, repeated or skipped block shows in the comparison.
Bytes pattern(std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(0x30 + 29 * i);
    return out;
}

// Writes a small python program that sets sys.argv and runs the script named by
// TEA_REFERENCE_SCRIPT, a string literal joined at compile time. The run name '__main__' makes the
// script behave as if started directly. Key and iv are passed for every mode, ECB included, and
// '64' is the cycle count. Callers compare the printed text with toHex, so the script has to print
// upper-case hex.
std::string referenceOf(const char* algorithm, const char* mode, const Bytes& data)
{
    return reference::python("import runpy, sys\nsys.argv = ['tea_reference.py', '" + std::string(algorithm) + "', '" +
                             mode + "', '" + toHex(kKey) + "', '" + toHex(kIv) + "', '" + toHex(data) +
                             "', '64']\nrunpy.run_path('" TEA_REFERENCE_SCRIPT "', run_name='__main__')\n");
}

struct OwnCase {
    CipherType type;
    const char* algorithm;
    const char* mode;
    std::size_t length;
    Dovrel::CipherMode expectedMode;
    int blockSize;
    int ivLength;
};

// The 24-byte cases are three blocks of 8, enough to show whether CBC chains past the second one.
// XXTEA treats the whole message as one block of 4-byte words, so its cases vary the length
// instead: two words (the minimum), three and ten.
const OwnCase kOwnCases[] = {
    {CipherType::TeaEcb, "tea", "ecb", 24, Dovrel::CipherMode::Ecb, 8, 0},
    {CipherType::XteaEcb, "xtea", "ecb", 24, Dovrel::CipherMode::Ecb, 8, 0},
    {CipherType::TeaCbc, "tea", "cbc", 24, Dovrel::CipherMode::Cbc, 8, 8},
    {CipherType::XteaCbc, "xtea", "cbc", 24, Dovrel::CipherMode::Cbc, 8, 8},
    {CipherType::Xxtea, "xxtea", "none", 8, Dovrel::CipherMode::None, 4, 0},
    {CipherType::Xxtea, "xxtea", "none", 12, Dovrel::CipherMode::None, 4, 0},
    {CipherType::Xxtea, "xxtea", "none", 40, Dovrel::CipherMode::None, 4, 0},
};

class OwnCipherTest : public ::testing::TestWithParam<OwnCase> {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no case runs on a cipher
        // that failed to initialise. The iv is set even for types whose expected ivLength is 0,
        // which must not disturb them.
        ASSERT_TRUE(cipher.init(GetParam().type, 16));
        cipher.setKey(kKey.data(), 16);
        cipher.setIv(kIv.data(), 8);
    }
    Cipher cipher;
};

TEST_P(OwnCipherTest, MatchesTheReferenceAndDecryptsBack)
{
    const OwnCase& c = GetParam();
    EXPECT_TRUE(cipher.isOwnAlgorithm());
    EXPECT_EQ(cipher.mode(), c.expectedMode);
    EXPECT_EQ(cipher.blockSize(), c.blockSize);
    EXPECT_EQ(cipher.ivLength(), c.ivLength);
    EXPECT_EQ(cipher.keyLength(), 16);
    EXPECT_EQ(cipher.tagLength(), 0);

    const Bytes plain = pattern(c.length);
    StdBuf data;
    data.assign(plain.data(), static_cast<std::uint32_t>(plain.size()));
    // Both calls work in place on the same buffer and the same cipher object, and the iv is not
    // set again in between. For CBC the decryption therefore has to start from the original iv,
    // not from the last ciphertext block; otherwise its first block would come out wrong.
    ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, nullptr, 0, nullptr));
    EXPECT_EQ(toHex(data), referenceOf(c.algorithm, c.mode, plain));
    ASSERT_TRUE(cipher.decrypt(PaddingType::None, data, nullptr, 0, nullptr, 0));
    EXPECT_EQ(toHex(data), toHex(plain));
}

TEST_P(OwnCipherTest, PaddedRoundTrip)
{
    // Three extra bytes make every length uneven: 24 + 3 = 27 grows to 32 with 8-byte blocks, and
    // 8 + 3 = 11 grows to 12 with XXTEA's 4-byte unit.
    const Bytes plain = pattern(GetParam().length + 3);
    StdBuf data;
    data.assign(plain.data(), static_cast<std::uint32_t>(plain.size()));
    ASSERT_TRUE(cipher.encrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr));
    EXPECT_EQ(data.size() % static_cast<std::uint32_t>(GetParam().blockSize), 0u);
    ASSERT_TRUE(cipher.decrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr, 0));
    EXPECT_EQ(toHex(data), toHex(plain));
}

// The length is part of the name, as in xxtea_none_12, because the three XXTEA cases differ in
// nothing else and googletest requires unique names.
INSTANTIATE_TEST_SUITE_P(TeaFamily, OwnCipherTest, ::testing::ValuesIn(kOwnCases), [](const auto& info) {
    return std::string(info.param.algorithm) + "_" + info.param.mode + "_" + std::to_string(info.param.length);
});

TEST(OwnCipher, CbcPassInPiecesChainsAcrossUpdates)
{
    Cipher cipher;
    ASSERT_TRUE(cipher.init(CipherType::XteaCbc, 16));
    cipher.setKey(kKey.data(), 16);
    cipher.setIv(kIv.data(), 8);
    const Bytes plain = pattern(32);
    StdBuf out;
    ASSERT_TRUE(cipher.begin(true, nullptr, 0, 32));
    ASSERT_TRUE(cipher.update(plain.data(), 8, out));
    ASSERT_TRUE(cipher.update(plain.data() + 8, 13, out));  // one block now, five bytes wait
    // The five waiting bytes and these 11 make 16, two whole blocks, so nothing is left over for
    // finish. The pieces 8 + 13 + 11 add up to the 32 bytes announced to begin, and the joined
    // output must equal a one-pass reference.
    ASSERT_TRUE(cipher.update(plain.data() + 21, 11, out));
    ASSERT_TRUE(cipher.finish(out, nullptr));
    EXPECT_EQ(toHex(out), referenceOf("xtea", "cbc", plain));

    // A pass that ends inside a block fails.
    StdBuf partial;
    // The same object starts a second pass after finish. Of its 12 bytes one block is processed
    // and four remain; update still succeeds, and the error appears only in finish.
    ASSERT_TRUE(cipher.begin(true, nullptr, 0, 0));
    ASSERT_TRUE(cipher.update(plain.data(), 12, partial));
    EXPECT_FALSE(cipher.finish(partial, nullptr));
}

TEST(OwnCipher, TooShortInputsFail)
{
    Cipher tea;
    ASSERT_TRUE(tea.init(CipherType::TeaEcb, 16));
    tea.setKey(kKey.data(), 16);
    const Bytes plain = pattern(8);
    StdBuf out;
    ASSERT_TRUE(tea.begin(true, nullptr, 0, 0));
    // A first update below one block is refused at once, whereas the five bytes left over after a
    // whole block in the test above are kept for the next call.
    EXPECT_FALSE(tea.update(plain.data(), 5, out));  // not even one block

    Cipher xxtea;
    ASSERT_TRUE(xxtea.init(CipherType::Xxtea, 16));
    xxtea.setKey(kKey.data(), 16);
    std::uint8_t word[4] = {1, 2, 3, 4};
    Dovrel::BindBuf one(word, 4, 4);
    EXPECT_FALSE(xxtea.encrypt(PaddingType::None, one, nullptr, 0, nullptr));  // fewer than two words
}

}  // namespace
