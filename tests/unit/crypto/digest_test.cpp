// Digests and HMACs by digest number against the openssl command line.
#include <gtest/gtest.h>

#include <string>

#include "codec/buffer.hpp"
#include "crypto/digest.hpp"
#include "reference.hpp"

using Dovrel::DigestType;
using Dovrel::StdBuf;
using reference::Bytes;
using reference::toHex;

namespace {

// Computes digests and HMACs over one shared 100-byte input and compares them with an outside
// tool. A table drives the parameterised tests: each row pairs a digest type with its command-line
// name, its output size and whether an HMAC exists. The same digest function serves both uses,
// with the key length deciding between them. Separate tests cover fixed-size output, an empty key,
// unknown type numbers and a digest the library may lack.
struct DigestCase {
    DigestType type;
    const char* cliName;
    // Expected output in bytes. The two SHAKE functions have no natural length, so their rows fix
    // it at 16 and 32.
    std::uint32_t size;
    bool hmac;  // extendable-output functions have no HMAC
};

const DigestCase kDigestCases[] = {
    {DigestType::Md4, "md4", 16, true},
    {DigestType::Md5, "md5", 16, true},
    {DigestType::Md5Sha1, "md5-sha1", 36, true},
    {DigestType::Sha1, "sha1", 20, true},
    {DigestType::Ripemd160, "ripemd160", 20, true},
    {DigestType::Sm3, "sm3", 32, true},
    {DigestType::Sha224, "sha224", 28, true},
    {DigestType::Sha256, "sha256", 32, true},
    {DigestType::Sha384, "sha384", 48, true},
    {DigestType::Sha512, "sha512", 64, true},
    {DigestType::Sha512_224, "sha512-224", 28, true},
    {DigestType::Sha512_256, "sha512-256", 32, true},
    {DigestType::Sha3_224, "sha3-224", 28, true},
    {DigestType::Sha3_256, "sha3-256", 32, true},
    {DigestType::Sha3_384, "sha3-384", 48, true},
    {DigestType::Sha3_512, "sha3-512", 64, true},
    {DigestType::Shake128, "shake128", 16, false},
    {DigestType::Shake256, "shake256", 32, false},
    {DigestType::Blake2s256, "blake2s256", 32, true},
    {DigestType::Blake2b512, "blake2b512", 64, true},
    {DigestType::Whirlpool, "whirlpool", 64, true},
};

// Steps by 11 from 3, modulo 256. The first zero byte is at index 23, since 23 * 11 + 3 = 256, so
// the 21-byte HMAC key cut from the front contains none.
const Bytes kInput = [] {
    Bytes b(100);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 11 + 3);
    return b;
}();

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, PlainDigestMatchesOpenssl)
{
    const DigestCase& c = GetParam();
    StdBuf out;
    ASSERT_TRUE(Dovrel::digest(c.type, kInput.data(), kInput.size(), out));
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(toHex(out), toHex(reference::opensslDigest(c.cliName, kInput, nullptr)));
    // A negative key length means no key even when a key pointer is given.
    StdBuf again;
    ASSERT_TRUE(Dovrel::digest(c.type, kInput.data(), kInput.size(), again, kInput.data(), -1));
    EXPECT_EQ(toHex(again), toHex(out));
}

TEST_P(DigestTest, HmacMatchesOpenssl)
{
    const DigestCase& c = GetParam();
    // 21 bytes is shorter than the block of every HMAC digest in the table, so the key is
    // zero-padded and not hashed first.
    const Bytes key(kInput.begin(), kInput.begin() + 21);
    StdBuf out;
    const bool ok = Dovrel::digest(c.type, kInput.data(), kInput.size(), out, key.data(), 21);
    // For the SHAKE rows the call has to fail; a result of any kind would stop the test here.
    ASSERT_EQ(ok, c.hmac);
    if (c.hmac) {
        EXPECT_EQ(toHex(out), toHex(reference::opensslDigest(c.cliName, kInput, &key)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllDigests, DigestTest, ::testing::ValuesIn(kDigestCases), [](const auto& info) {
    std::string name = info.param.cliName;
    // GoogleTest does not accept a hyphen in a test name, so sha512-224 becomes sha512_224.
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

TEST(Digest, Md5OfThirtyTwoBytesIntoAFixedArea)
{
    std::uint8_t area[16];
    // The buffer writes into the caller's array, which holds exactly the 16 bytes of an MD5
    // digest.
    Dovrel::BindBuf out(area, sizeof area);
    const Bytes input(kInput.begin(), kInput.begin() + 32);
    ASSERT_TRUE(Dovrel::digest(DigestType::Md5, input.data(), input.size(), out));
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(toHex(out), toHex(reference::opensslDigest("md5", input, nullptr)));

    // An area too small for the digest is refused rather than overrun.
    std::uint8_t small[8];
    Dovrel::BindBuf tooSmall(small, sizeof small);
    EXPECT_FALSE(Dovrel::digest(DigestType::Sha256, input.data(), input.size(), tooSmall));
}

// Length 0 still selects HMAC, unlike the negative length that means no key. The pointer is
// non-null, but no byte behind it belongs to the key.
TEST(Digest, HmacWithAnEmptyKey)
{
    StdBuf out;
    const std::uint8_t none = 0;
    ASSERT_TRUE(Dovrel::digest(DigestType::Sha256, kInput.data(), kInput.size(), out, &none, 0));
    EXPECT_EQ(toHex(out), reference::python("import hmac\nprint(hmac.new(b'', bytes.fromhex('" + toHex(kInput) +
                                            "'), 'sha256').hexdigest().upper())\n"));
}

TEST(Digest, UnknownNumbersSelectNothing)
{
    StdBuf out;
    for (int type : {22, 23, 255}) {
        EXPECT_FALSE(Dovrel::digest(static_cast<DigestType>(type), kInput.data(), kInput.size(), out)) << type;
    }
}

// A thrown exception and an empty result from the reference both count as not available. The
// library must then refuse the digest too, and must produce the same bytes when the tool has it.
TEST(Digest, Mdc2WorksExactlyWhenTheLibraryHasIt)
{
    bool available = true;
    Bytes expected;
    try {
        expected = reference::opensslDigest("mdc2", kInput, nullptr);
    } catch (const std::exception&) {
        available = false;
    }
    available = available && !expected.empty();
    StdBuf out;
    EXPECT_EQ(Dovrel::digest(DigestType::Mdc2, kInput.data(), kInput.size(), out), available);
    if (available) {
        EXPECT_EQ(toHex(out), toHex(expected));
    }
}

}  // namespace
