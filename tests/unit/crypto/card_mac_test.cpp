// The card CBC-MAC (ISO/IEC 9797-1, padding method 2, MAC algorithms 1 and 3) against a python
// computation written from the standard with raw DES.
#include <gtest/gtest.h>

#include <string>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"
#include "reference.hpp"

using Dovrel::Cipher;
using Dovrel::CipherFamily;
using Dovrel::CipherMode;
using Dovrel::CipherType;
using Dovrel::StdBuf;
using reference::Bytes;
using reference::toHex;

namespace {

// MAC algorithm 1 for 8-byte keys; MAC algorithm 3 (output transformation: decrypt with K2, encrypt
// with K1, or K3 for 24-byte keys) otherwise.
std::string pythonMac(const Bytes& key, const Bytes& iv, const Bytes& data)
{
    // An 8-byte key makes TripleDES use the same key three times, which equals single DES. Padding
    // adds 0x80 and then zeros up to a multiple of 8: 7 data bytes become 8, while 8 become 9 and
    // then 16. The loop encrypts each block XORed with the previous result, starting from the IV,
    // under the first 8 key bytes. Longer keys then get the two extra DES steps on the final
    // value. The warnings filter silences Python warnings raised while the script runs.
    return reference::python(
        "import warnings\nwarnings.simplefilter('ignore')\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "def des(k, b, enc=True):\n"
        "    c = Cipher(algorithms.TripleDES(k), modes.ECB())\n"
        "    op = c.encryptor() if enc else c.decryptor()\n"
        "    return op.update(b) + op.finalize()\n"
        "key = bytes.fromhex('" +
        toHex(key) +
        "')\n"
        "h = bytes.fromhex('" +
        toHex(iv) +
        "')\n"
        "d = bytes.fromhex('" +
        toHex(data) +
        "') + b'\\x80'\n"
        "d += bytes(-len(d) % 8)\n"
        "for i in range(0, len(d), 8):\n"
        "    h = des(key[:8], bytes(x ^ y for x, y in zip(h, d[i:i + 8])))\n"
        "if len(key) > 8:\n"
        "    h = des(key[16:24] if len(key) == 24 else key[:8], des(key[8:16], h, False))\n"
        "print(h.hex().upper())\n");
}

// Starts at the seed and steps by 53 modulo 256. The step is odd, so no value repeats within 256
// bytes and the 8-byte parts of a long key all differ; a mix-up of those parts would change the
// MAC.
Bytes macPattern(std::size_t length, std::uint8_t seed)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(seed + 53 * i);
    return out;
}

// The parameter is the key length in bytes.
class CardMacTest : public ::testing::TestWithParam<int> {};

TEST_P(CardMacTest, MatchesIso9797ForEveryDataLength)
{
    const Bytes key = macPattern(static_cast<std::size_t>(GetParam()), 0x2B);
    const Bytes iv = macPattern(8, 0x91);
    // The last block can take the whole triple-DES operation: encrypt with K1, decrypt with K2,
    // encrypt with K3 or K1. Its first step is the last step of the single-DES chain, so this
    // equals chaining to the end and then applying the output transformation. That is why an ECB
    // type for the full key length goes with DesCbc below. For 8 bytes both are single DES.
    const CipherType finalType = Dovrel::typeFor(CipherFamily::Des, GetParam(), CipherMode::Ecb);
    // The lengths lie on both sides of the block boundaries. After padding, 1 and 7 give 8 bytes,
    // 8 and 9 give 16, 16 and 23 give 24, and 64 gives 72.
    for (std::size_t length : {1, 7, 8, 9, 16, 23, 64}) {
        const Bytes message = macPattern(length, 0x05);
        Cipher cipher;
        cipher.setKey(key.data(), static_cast<int>(key.size()));
        cipher.setIv(iv.data(), 8);
        StdBuf data;
        data.assign(message.data(), static_cast<std::uint32_t>(message.size()));
        // No init comes first, because the two cipher types are arguments; only key and IV must be
        // set. The MAC replaces the message in data.
        ASSERT_TRUE(cipher.cardMac(data, finalType, CipherType::DesCbc)) << length;
        EXPECT_EQ(toHex(data), pythonMac(key, iv, message)) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, CardMacTest, ::testing::Values(8, 16, 24),
                         [](const auto& info) { return "key" + std::to_string(info.param); });

// Padding alone would turn an empty message into one full block, so a MAC could be computed in
// principle. The call refuses it instead, with a key, an IV and types that suit each other.
TEST(CardMac, EmptyDataFails)
{
    const Bytes key = macPattern(16, 1);
    const Bytes iv(8, 0);
    Cipher cipher;
    cipher.setKey(key.data(), 16);
    cipher.setIv(iv.data(), 8);
    StdBuf data;
    EXPECT_FALSE(cipher.cardMac(data, CipherType::DesEde2Ecb, CipherType::DesCbc));
}

// Eight bytes of data are one block plus a whole padding block: the MAC differs from that of the
// same eight bytes taken as if unpadded.
TEST(CardMac, ExactlyOneBlockIsPaddedToTwo)
{
    const Bytes key = macPattern(8, 3);
    // With a zero IV the first CBC step is plain ECB encryption, so the unpadded single-block MAC
    // can be taken from des-ecb below.
    const Bytes iv(8, 0);
    const Bytes message = macPattern(8, 7);
    Cipher cipher;
    cipher.setKey(key.data(), 8);
    cipher.setIv(iv.data(), 8);
    StdBuf data;
    data.assign(message.data(), 8);
    ASSERT_TRUE(cipher.cardMac(data, CipherType::DesEcb, CipherType::DesCbc));
    EXPECT_EQ(data.size(), 8u);
    EXPECT_NE(toHex(data), toHex(reference::opensslEnc("des-ecb", key, {}, message, true, false)));
    EXPECT_EQ(toHex(data), pythonMac(key, iv, message));
}

// Pins the numeric cipher type for combinations of family, key length and mode, with 0 where no
// cipher fits. Wherever a family has both modes here, CBC is ECB plus 9, as in DES 1 and 10 or SM4
// 9 and 18. AES types rise by one per key size within a mode, so GCM gives 23, 24 and 25. Xxtea is
// selected with mode None and gives 0 with Ecb.
TEST(TypeFor, EveryRowOfTheSelector)
{
    struct Row {
        CipherFamily family;
        int keyLength;
        CipherMode mode;
        // Held as a plain int, so the rows fix the numbers themselves and renumbering the enum
        // makes the test fail.
        int type;
    };
    const Row rows[] = {
        {CipherFamily::Des, 8, CipherMode::Ecb, 1},
        {CipherFamily::Des, 8, CipherMode::Cbc, 10},
        {CipherFamily::Des, 16, CipherMode::Ecb, 2},
        {CipherFamily::Des, 16, CipherMode::Cbc, 11},
        {CipherFamily::Des, 24, CipherMode::Ecb, 3},
        {CipherFamily::Des, 24, CipherMode::Cbc, 12},
        {CipherFamily::Des, 32, CipherMode::Ecb, 0},
        {CipherFamily::Des, 16, CipherMode::Gcm, 0},
        {CipherFamily::Aes, 8, CipherMode::Ecb, 0},
        {CipherFamily::Aes, 16, CipherMode::Ecb, 4},
        {CipherFamily::Aes, 16, CipherMode::Cbc, 13},
        {CipherFamily::Aes, 16, CipherMode::Gcm, 23},
        {CipherFamily::Aes, 16, CipherMode::Ccm, 19},
        {CipherFamily::Aes, 24, CipherMode::Ecb, 5},
        {CipherFamily::Aes, 24, CipherMode::Cbc, 14},
        {CipherFamily::Aes, 24, CipherMode::Gcm, 24},
        {CipherFamily::Aes, 24, CipherMode::Ccm, 20},
        {CipherFamily::Aes, 32, CipherMode::Ecb, 6},
        {CipherFamily::Aes, 32, CipherMode::Cbc, 15},
        {CipherFamily::Aes, 32, CipherMode::Gcm, 25},
        {CipherFamily::Aes, 32, CipherMode::Ccm, 21},
        {CipherFamily::Aes, 32, CipherMode::Cfb, 0},
        {CipherFamily::Tea, 16, CipherMode::Ecb, 7},
        {CipherFamily::Tea, 16, CipherMode::Cbc, 16},
        {CipherFamily::Tea, 8, CipherMode::Ecb, 0},
        {CipherFamily::Xtea, 16, CipherMode::Ecb, 8},
        {CipherFamily::Xtea, 16, CipherMode::Cbc, 17},
        {CipherFamily::Xtea, 24, CipherMode::Cbc, 0},
        {CipherFamily::Xxtea, 16, CipherMode::None, 27},
        {CipherFamily::Xxtea, 16, CipherMode::Ecb, 0},
        {CipherFamily::Sm4, 16, CipherMode::Ecb, 9},
        {CipherFamily::Sm4, 16, CipherMode::Cbc, 18},
        {CipherFamily::Sm4, 16, CipherMode::Gcm, 26},
        {CipherFamily::Sm4, 16, CipherMode::Ccm, 22},
        {CipherFamily::Sm4, 32, CipherMode::Ecb, 0},
        {static_cast<CipherFamily>(7), 16, CipherMode::Ecb, 0},
        {static_cast<CipherFamily>(0), 8, CipherMode::Ecb, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(static_cast<int>(Dovrel::typeFor(r.family, r.keyLength, r.mode)), r.type)
            << static_cast<int>(r.family) << "/" << r.keyLength << "/" << static_cast<int>(r.mode);
    }
}

}  // namespace
