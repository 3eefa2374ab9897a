// Every padding scheme and every unpadding rule, on literal byte strings.
#include <gtest/gtest.h>

#include <string>

#include "codec/buffer.hpp"
#include "crypto/cipher.hpp"
#include "crypto/padding.hpp"
#include "reference.hpp"

using Dovrel::PaddingType;
using Dovrel::StdBuf;
using reference::fromHex;
using reference::toHex;

namespace {

// Takes the table's hex text to a buffer that pad can grow; an empty string becomes a buffer of
// length 0, which the empty-input cases rely on.
StdBuf bufferOf(const std::string& hex)
{
    const reference::Bytes bytes = fromHex(hex);
    StdBuf buffer;
    buffer.assign(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

// Both strings are hex, two digits a byte, so a failed comparison prints readable bytes.
struct PadCase {
    PaddingType type;
    int blockSize;
    const char* input;
    const char* padded;  // nullptr: padding must fail
};

// Five bytes at block size 8 lack three, hence 030303 for PKCS#7, 000000 for zeros, 000003 for
// X9.23 and 800000 for ISO 9797 method 2. Input that already fills its block gains a whole further
// block, even with zeros; only None leaves it as it is, and None refuses an unfilled block. Empty
// PKCS#7 input fails even at block size 1, and so does the type value 6.
const PadCase kPadCases[] = {
    {PaddingType::None, 8, "0102030405060708", "0102030405060708"},
    {PaddingType::None, 8, "0102030405", nullptr},
    {PaddingType::Pkcs7, 8, "0102030405", "0102030405030303"},
    {PaddingType::Pkcs7, 8, "0102030405060708", "01020304050607080808080808080808"},
    {PaddingType::Pkcs7, 4, "0102030405", "0102030405030303"},
    {PaddingType::Zeros, 8, "0102030405", "0102030405000000"},
    {PaddingType::Zeros, 8, "0102030405060708", "01020304050607080000000000000000"},
    {PaddingType::AnsiX923, 8, "0102030405", "0102030405000003"},
    {PaddingType::AnsiX923, 8, "01020304050607", "0102030405060701"},
    {PaddingType::Iso9797M2, 8, "0102030405", "0102030405800000"},
    {PaddingType::Iso9797M2, 8, "01020304050607", "0102030405060780"},
    {PaddingType::Iso9797M2, 8, "0102030405060708", "01020304050607088000000000000000"},
    {PaddingType::Pkcs7, 1, "0102030405", "0102030405"},  // stream-like AEAD modes: nothing to add
    {PaddingType::Pkcs7, 8, "", nullptr},
    {PaddingType::Pkcs7, 1, "", nullptr},
    {static_cast<PaddingType>(6), 8, "0102030405", nullptr},
};

TEST(Padding, EachSchemeAddsTheRightBytes)
{
    for (const PadCase& c : kPadCases) {
        StdBuf data = bufferOf(c.input);
        const bool ok = Dovrel::pad(c.type, c.blockSize, data);
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " / " + c.input);
        // The trace set just before names the type and input in any failure. A wrong result ends
        // the whole loop, so later rows stay unchecked until this one passes.
        ASSERT_EQ(ok, c.padded != nullptr);
        if (ok) {
            EXPECT_EQ(toHex(data), c.padded);
        }
    }
}

TEST(Padding, Iso10126EndsInTheCountAfterRandomBytes)
{
    StdBuf first = bufferOf("01020304");
    StdBuf second = bufferOf("01020304");
    ASSERT_TRUE(Dovrel::pad(PaddingType::Iso10126, 16, first));
    ASSERT_TRUE(Dovrel::pad(PaddingType::Iso10126, 16, second));
    ASSERT_EQ(first.size(), 16u);
    // Four bytes at block size 16 need 12 more: eleven random ones and then the count itself, 12,
    // at index 15.
    EXPECT_EQ(first.at(15), 12);
    EXPECT_EQ(toHex(first).substr(0, 8), "01020304");
    // Eleven random bytes twice alike would mean they are not random.
    EXPECT_NE(toHex(first), toHex(second));
    // Unpadding reads that last byte and gives 16 - 12 = 4, without looking at the random bytes.
    EXPECT_EQ(Dovrel::unpaddedLength(PaddingType::Iso10126, 16, first), 4u);
}

// An empty `kept` stands for a length of 0, which is the answer both when the padding is refused
// and when no data precedes it.
struct UnpadCase {
    PaddingType type;
    int blockSize;
    const char* input;
    const char* kept;
};

// For the counting schemes the last byte gives the length to cut: 03 on eight bytes keeps five. It
// must lie between 1 and the block size and may not exceed the data. ISO 10126 accepts arbitrary
// bytes before the count, as 7F2A shows. Several inputs, such as the four-byte 41420000, are not
// whole blocks, so unpaddedLength must not insist on full ones. None returns the full length.
const UnpadCase kUnpadCases[] = {
    {PaddingType::None, 8, "0102030405030303", "0102030405030303"},
    {PaddingType::Pkcs7, 8, "0102030405030303", "0102030405"},
    {PaddingType::Pkcs7, 8, "01020304050607080808080808080808", "0102030405060708"},
    {PaddingType::Pkcs7, 8, "0102030405060700", ""},  // count 0
    {PaddingType::Pkcs7, 8, "0102030405060709", ""},  // count above the block size
    {PaddingType::AnsiX923, 8, "0102030405000003", "0102030405"},
    {PaddingType::Iso10126, 8, "01020304057F2A03", "0102030405"},
    {PaddingType::Pkcs7, 16, "0102030405060708", ""},  // count larger than the data itself
    {PaddingType::Zeros, 8, "41420000", "4142"},
    {PaddingType::Zeros, 8, "0102030405060708", "0102030405060708"},
    {PaddingType::Zeros, 8, "010000000000000000", "01"},  // eight zeros: one block of them is allowed
    {PaddingType::Zeros, 8, "01000000000000000000", ""},  // nine trailing zeros: more than a block
    {PaddingType::Zeros, 8, "0000000000000000", ""},      // nothing but zeros
    {PaddingType::Iso9797M2, 8, "0102030405800000", "0102030405"},
    {PaddingType::Iso9797M2, 8, "0102030405060780", "01020304050607"},
    {PaddingType::Iso9797M2, 8, "01020380AABBCCDD", "010203"},  // other bytes are passed over
    {PaddingType::Iso9797M2, 8, "AA800102030405060708", "AA"},  // 0x80 nine bytes back: still found
    {PaddingType::Iso9797M2, 8, "80AA0102030405060708", ""},    // ten bytes back: not looked at
    {PaddingType::Iso9797M2, 8, "0102030405060708", ""},
    {static_cast<PaddingType>(6), 8, "0102030405030303", ""},
    {PaddingType::Pkcs7, 1, "0102030405030303", "0102030405030303"},  // no padding below block size 2
};

TEST(Padding, EachUnpaddingRuleKeepsTheRightBytes)
{
    for (const UnpadCase& c : kUnpadCases) {
        const StdBuf data = bufferOf(c.input);
        const std::uint32_t kept = Dovrel::unpaddedLength(c.type, c.blockSize, data);
        SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " / " + c.input);
        EXPECT_EQ(toHex(data).substr(0, 2 * kept), c.kept);
        // This check is needed beside the one above because substr stops at the end of the string:
        // a `kept` larger than the data would still give the full text and match a row that keeps
        // everything. For 0102030405 it demands 5 * 2 = 10 digits.
        EXPECT_EQ(kept * 2, std::string(c.kept).size());
    }
}

// A decrypt whose padding does not check out still succeeds, with no data left.
TEST(Padding, DecryptWithBadPkcs7PaddingGivesEmptySuccess)
{
    const reference::Bytes key = fromHex("000102030405060708090A0B0C0D0E0F");
    Dovrel::Cipher cipher;
    ASSERT_TRUE(cipher.init(Dovrel::CipherType::Aes128Ecb, 16));
    cipher.setKey(key.data(), 16);
    // Each plaintext is one full AES block encrypted without padding, so its last byte returns
    // unchanged as the PKCS#7 count. 0x00 is below the range 1 to 16 and 0x11, which is 17, is
    // above it. Callers therefore have to look at the length of the data as well as the return
    // value.
    for (const char* plain : {"000102030405060708090A0B0C0D0E00", "000102030405060708090A0B0C0D0E11"}) {
        StdBuf data = bufferOf(plain);
        ASSERT_TRUE(cipher.encrypt(PaddingType::None, data, nullptr, 0, nullptr));
        ASSERT_TRUE(cipher.decrypt(PaddingType::Pkcs7, data, nullptr, 0, nullptr, 0));
        EXPECT_TRUE(data.empty()) << plain;
    }
}

}  // namespace
