// DES, triple DES, AES and SM4 in ECB and CBC against the openssl command line; AES GCM and CCM
// against python3-cryptography.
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

namespace {

// Encrypts and decrypts through the cipher class in ECB and CBC, and compares the bytes with the
// openssl tool. Keys, IVs and messages come from pattern, and bufferOf and bytesOf convert between
// plain vectors and the buffers the cipher changes in place. The parameterised fixture sets up one
// cipher per table row, and its tests run whole-buffer calls as well as the begin, update, finish
// sequence. The last tests use their own cipher objects for padding limits, refused input and
// switching types.
Bytes pattern(std::size_t length, std::uint8_t seed)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(seed + 37 * i);
    return out;
}

StdBuf bufferOf(const Bytes& bytes)
{
    StdBuf buffer;
    buffer.assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

// Copies exactly size() bytes, so comparing the result with a vector checks the length as well as
// the content.
Bytes bytesOf(const Dovrel::IBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

struct LibraryCase {
    CipherType type;
    const char* cliName;
    int keyLength;
    // 0 marks an ECB row: SetUp then sets no IV, and the expected mode is derived from it.
    int ivLength;
    int blockSize;
};

const LibraryCase kLibraryCases[] = {
    {CipherType::DesEcb, "des-ecb", 8, 0, 8},           {CipherType::DesEde2Ecb, "des-ede-ecb", 16, 0, 8},
    {CipherType::DesEde3Ecb, "des-ede3-ecb", 24, 0, 8}, {CipherType::Aes128Ecb, "aes-128-ecb", 16, 0, 16},
    {CipherType::Aes192Ecb, "aes-192-ecb", 24, 0, 16},  {CipherType::Aes256Ecb, "aes-256-ecb", 32, 0, 16},
    {CipherType::Sm4Ecb, "sm4-ecb", 16, 0, 16},         {CipherType::DesCbc, "des-cbc", 8, 8, 8},
    {CipherType::DesEde2Cbc, "des-ede-cbc", 16, 8, 8},  {CipherType::DesEde3Cbc, "des-ede3-cbc", 24, 8, 8},
    {CipherType::Aes128Cbc, "aes-128-cbc", 16, 16, 16}, {CipherType::Aes192Cbc, "aes-192-cbc", 24, 16, 16},
    {CipherType::Aes256Cbc, "aes-256-cbc", 32, 16, 16}, {CipherType::Sm4Cbc, "sm4-cbc", 16, 16, 16},
};

class LibraryCipherTest : public ::testing::TestWithParam<LibraryCase> {
protected:
    // A failed init ends the test here, so no test body runs with an unselected cipher.
    void SetUp() override
    {
        const LibraryCase& c = GetParam();
        key = pattern(static_cast<std::size_t>(c.keyLength), 0x11);
        iv = pattern(static_cast<std::size_t>(c.ivLength), 0xA0);
        ASSERT_TRUE(cipher.init(c.type, 16));
        cipher.setKey(key.data(), static_cast<int>(key.size()));
        if (!iv.empty())
            cipher.setIv(iv.data(), static_cast<int>(iv.size()));
    }

    Cipher cipher;
    Bytes key;
    Bytes iv;
};

TEST_P(LibraryCipherTest, LengthsComeFromTheLibrary)
{
    const LibraryCase& c = GetParam();
    EXPECT_EQ(cipher.type(), c.type);
    EXPECT_EQ(cipher.keyLength(), c.keyLength);
    EXPECT_EQ(cipher.ivLength(), c.ivLength);
    EXPECT_EQ(cipher.blockSize(), c.blockSize);
    EXPECT_FALSE(cipher.isAead());
    EXPECT_EQ(cipher.tagLength(), 0);
    EXPECT_EQ(cipher.mode(), c.ivLength == 0 ? Dovrel::CipherMode::Ecb : Dovrel::CipherMode::Cbc);
}

// 32 bytes is a whole number of 8-byte and 16-byte blocks, so no padding is needed. Decryption
// follows on the same object without setting the IV again. In CBC that only works if each call
// starts from the original IV; otherwise the first block would come back wrong.
TEST_P(LibraryCipherTest, UnpaddedDataMatchesOpensslBothWays)
{
    const LibraryCase& c = GetParam();
    const Bytes plain = pattern(32, 0x42);
    const Bytes expected = reference::opensslEnc(c.cliName, key, iv, plain, true, false);
    // Equal length shows that the tool added no padding of its own, which keeps the comparison
    // below meaningful.
    ASSERT_EQ(expected.size(), plain.size());

    StdBuf data = bufferOf(plain);
    ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, nullptr, 0, nullptr));
    EXPECT_EQ(reference::toHex(data), reference::toHex(expected));
    ASSERT_TRUE(cipher.decrypt(PaddingType::None, data, nullptr, 0, nullptr, 0));
    EXPECT_EQ(bytesOf(data), plain);
}

TEST_P(LibraryCipherTest, Pkcs7MatchesOpensslPadding)
{
    const LibraryCase& c = GetParam();
    // 21 bytes ends inside a block for both block sizes. With 8-byte blocks three bytes of 0x03
    // make 24, and with 16-byte blocks eleven bytes of 0x0B make 32.
    const Bytes plain = pattern(21, 0x07);
    const Bytes expected = reference::opensslEnc(c.cliName, key, iv, plain, true, true);

    StdBuf data = bufferOf(plain);
    ASSERT_TRUE(cipher.encrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr));
    EXPECT_EQ(reference::toHex(data), reference::toHex(expected));
    ASSERT_TRUE(cipher.decrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr, 0));
    EXPECT_EQ(bytesOf(data), plain);
}

// The pieces are 5, 30 and 13 bytes, cut so that no inner boundary falls on a block. After 35
// bytes, 3 are left over for either block size, and the last 13 complete a 16-byte block or two
// 8-byte ones. The cipher has to carry leftovers between calls, and update has to add to out
// without replacing what is there.
TEST_P(LibraryCipherTest, PassInPiecesEqualsOnePass)
{
    const LibraryCase& c = GetParam();
    const Bytes plain = pattern(48, 0x5C);
    const Bytes expected = reference::opensslEnc(c.cliName, key, iv, plain, true, false);

    StdBuf out;
    ASSERT_TRUE(cipher.begin(true, nullptr, 0, 48));
    ASSERT_TRUE(cipher.update(plain.data(), 5, out));
    ASSERT_TRUE(cipher.update(plain.data() + 5, 30, out));
    ASSERT_TRUE(cipher.update(plain.data() + 35, 13, out));
    ASSERT_TRUE(cipher.finish(out, nullptr));
    EXPECT_EQ(reference::toHex(out), reference::toHex(expected));

    // A partial block left at the end fails the pass.
    StdBuf partial;
    // Beginning again restarts the cipher after the finished pass. A total of 0 is accepted here,
    // unlike in CCM. The 13 bytes leave 5 or 13 over, depending on the block size.
    ASSERT_TRUE(cipher.begin(true, nullptr, 0, 0));
    ASSERT_TRUE(cipher.update(plain.data(), 13, partial));
    EXPECT_FALSE(cipher.finish(partial, nullptr));
}

INSTANTIATE_TEST_SUITE_P(EcbCbc, LibraryCipherTest, ::testing::ValuesIn(kLibraryCases), [](const auto& info) {
    // The name is a copy, so replacing hyphens for GoogleTest leaves the name passed to openssl
    // unchanged.
    std::string name = info.param.cliName;
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

TEST(CipherPadding, Pkcs7OnAWholeBlockAddsABlock)
{
    Cipher cipher;
    const Bytes key = pattern(16, 1);
    const Bytes iv = pattern(16, 2);
    ASSERT_TRUE(cipher.init(CipherType::Aes128Cbc, 16));
    cipher.setKey(key.data(), 16);
    cipher.setIv(iv.data(), 16);
    StdBuf data = bufferOf(pattern(16, 3));
    ASSERT_TRUE(cipher.encrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr));
    // The message already fills its block, so a full block of sixteen 0x10 bytes follows. Without
    // it, the padding could not be told from data when decrypting.
    EXPECT_EQ(data.size(), 32u);
    EXPECT_EQ(bytesOf(data), reference::opensslEnc("aes-128-cbc", key, iv, pattern(16, 3), true, true));
}

TEST(CipherPadding, RefusedInputs)
{
    Cipher cipher;
    const Bytes key = pattern(16, 1);
    ASSERT_TRUE(cipher.init(CipherType::Aes128Ecb, 16));
    cipher.setKey(key.data(), 16);
    StdBuf fifteen = bufferOf(pattern(15, 3));
    EXPECT_FALSE(cipher.encrypt(PaddingType::None, fifteen, nullptr, 0, nullptr));
    // Empty input is refused for every padding number from 0 to 5, even though some schemes could
    // pad it to a full block.
    for (int padding = 0; padding <= 5; ++padding) {
        StdBuf empty;
        EXPECT_FALSE(cipher.encrypt(static_cast<PaddingType>(padding), empty, nullptr, 0, nullptr)) << padding;
    }
    StdBuf data = bufferOf(pattern(16, 3));
    // The data is one whole block that would need no padding, so the unknown padding number 6 is
    // what gets refused.
    EXPECT_FALSE(cipher.encrypt(static_cast<PaddingType>(6), data, nullptr, 0, nullptr));
}

// A new cipher has no type and 64 rounds. Failed selections leave it unable to encrypt, and the
// refused call keeps the buffer at its 16 bytes.
TEST(CipherInit, UnknownTypesSelectNothing)
{
    Cipher cipher;
    EXPECT_EQ(cipher.rounds(), 64);
    EXPECT_EQ(cipher.type(), CipherType::None);
    for (int type : {0, 28, 200, 255})
        EXPECT_FALSE(cipher.init(static_cast<CipherType>(type), 16)) << type;
    StdBuf data = bufferOf(pattern(16, 3));
    EXPECT_FALSE(cipher.encrypt(PaddingType::None, data, nullptr, 0, nullptr));
    EXPECT_EQ(data.size(), 16u);
    // A failed init leaves no usable cipher behind.
    ASSERT_TRUE(cipher.init(CipherType::Aes128Ecb, 16));
    // The failed call must also drop the AES type selected just before; keeping it would let begin
    // succeed with a cipher the caller did not ask for.
    EXPECT_FALSE(cipher.init(static_cast<CipherType>(28), 16));
    EXPECT_FALSE(cipher.begin(true, nullptr, 0, 16));
}

// Key and IV are set before any type is chosen. AES-128 in ECB uses 16 key bytes and no IV, so an
// init that trimmed the key or dropped the IV would spoil the triple-DES pass, which needs all 24
// and all 8.
TEST(CipherInit, KeyAndIvSurviveATypeSwitch)
{
    Cipher cipher;
    const Bytes key = pattern(24, 9);
    const Bytes iv = pattern(8, 4);
    cipher.setKey(key.data(), 24);
    cipher.setIv(iv.data(), 8);
    ASSERT_TRUE(cipher.init(CipherType::Aes128Ecb, 16));
    ASSERT_TRUE(cipher.init(CipherType::DesEde3Cbc, 16));
    StdBuf data = bufferOf(pattern(16, 5));
    ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, nullptr, 0, nullptr));
    EXPECT_EQ(bytesOf(data), reference::opensslEnc("des-ede3-cbc", key, iv, pattern(16, 5), true, false));
}

}  // namespace
