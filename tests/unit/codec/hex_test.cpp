/*
 * Checks the conversion between hex text and bytes in both directions. A table goes through the
 * accepted and refused spellings of the text form, further tests write into memory blocks of fixed
 * size, and a randomised test compares two ways of reading the same digits. The parser reports
 * failure by its result and leaves an empty output, so the tests look at both together.
 */
#include "codec/hex.hpp"

#include <array>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call of the parser and its outcome. The defaults allow 0x, take all hex digits, add no pad
// and set no length limit, so a row spells out just the arguments up to the last one it changes.
struct HexCase {
    const char* name;
    std::string text;
    bool ok;
    Bytes expected;
    bool allow0x = true;
    bool digitsOnly = false;
    // Zero means no padding, which makes an odd digit count an error. With F, the text 123 becomes
    // 12 3F.
    char pad = 0;
    // Both lengths count output bytes, not digits, and zero switches the check off. When both are
    // set both apply: two bytes with exactLen 2 and maxLen 1 are refused.
    std::uint32_t exactLen = 0;
    std::uint32_t maxLen = 0;
    std::string_view separators = Dovrel::HexSeparators;
};

// Every accepted and refused form of the hex-text convention; a refusal always leaves the output empty.
TEST(HexToBuf, AcceptsAndRefusesTheDocumentedForms)
{
    const HexCase cases[] = {
        {"0x prefixes and comma", "0x12, 0x34", true, {0x12, 0x34}},
        {"upper 0X prefix", "0X120X34", true, {0x12, 0x34}},
        {"blank", "12 34", true, {0x12, 0x34}},
        {"braces and dash", "{12-34}", true, {0x12, 0x34}},
        {"h suffixes", "12h,34h", true, {0x12, 0x34}},
        {"H suffix", "12H 34H", true, {0x12, 0x34}},
        {"apostrophes", "'1234'", true, {0x12, 0x34}},
        {"double quotes and line breaks", "\"12\r\n34\"", true, {0x12, 0x34}},
        {"plain", "1234", true, {0x12, 0x34}},
        {"lower case digits", "0aff", true, {0x0A, 0xFF}},
        {"separator inside a byte", "A B", true, {0xAB}},
        {"empty text", "", true, {}},
        {"odd digit count", "123", false, {}},
        {"odd count with pad F", "123", true, {0x12, 0x3F}, true, false, 'F'},
        {"lower-case pad", "123", true, {0x12, 0x3F}, true, false, 'f'},
        {"pad after a trailing separator", "12 3 ", true, {0x12, 0x3F}, true, false, 'F'},
        {"pad unused on even count", "1234", true, {0x12, 0x34}, true, false, 'F'},
        {"pad that is no hex digit", "12", false, {}, true, false, 'G'},
        {"0x inside a byte", "10x23", false, {}},
        {"0x at the end inside a byte", "10x", false, {}},
        {"x alone", "1x23", false, {}},
        {"0x alone gives no byte", "0x", false, {}},
        {"0x not allowed", "0x12", false, {}, false},
        {"only separators", " ,- ", false, {}},
        {"tab between bytes", "12\t34", false, {}},
        {"colon between bytes", "12:34", false, {}},
        {"other letter", "12G4", false, {}},
        {"text stops at NUL",
         std::string("12\0"
                     "34",
                     5),
         true,
         {0x12}},
        {"leading NUL",
         std::string("\0"
                     "12",
                     3),
         false,
         {}},
        {"exactLen 6 with six", "112233445566", true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, true, false, 0, 6},
        {"exactLen 6 with five", "1122334455", false, {}, true, false, 0, 6},
        {"exactLen 6 with seven", "11223344556677", false, {}, true, false, 0, 6},
        {"maxLen 2 with two", "1122", true, {0x11, 0x22}, true, false, 0, 0, 2},
        {"maxLen 2 with three", "112233", false, {}, true, false, 0, 0, 2},
        {"maxLen below exactLen", "1122", false, {}, true, false, 0, 2, 1},
        {"digits only refuses A-F", "12AB", false, {}, false, true, 0, 0, 0, ""},
        {"BCD PIN with pad", "12345", true, {0x12, 0x34, 0x5F}, false, true, 'F', 0, 0, ""},
        {"empty separator list refuses blanks", "12 34", false, {}, true, false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        Dovrel::StdBuf out;
        ASSERT_TRUE(out.assign("\xEE\xEE\xEE", 3));  // stale content must not survive
        const bool ok =
            Dovrel::hexToBuf(c.text, out, c.allow0x, c.digitsOnly, c.pad, c.exactLen, c.maxLen, c.separators);
        EXPECT_EQ(ok, c.ok) << c.name;
        // A refused case has an empty expected list, so this comparison also proves that the three
        // stale bytes are gone.
        const Bytes got(out.data(), out.data() + out.size());
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(HexToBuf, FixedMemoryBindingTakesTextLongerThanTwiceItsCapacity)
{
    // Sizing the output for half the text fails here; the parse falls back to the block's capacity.
    std::array<std::uint8_t, 6> key{};
    Dovrel::BindBuf out(key.data(), key.size());
    // The text has 17 characters, so half of it would ask for 8 bytes although the six pairs fit
    // the block exactly.
    EXPECT_TRUE(Dovrel::hexToBuf("FF FF FF FF FF FF", out, true, false, 0, 6));
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(key, (std::array<std::uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Seven bytes do not fit the block: refused, binding left empty.
    EXPECT_FALSE(Dovrel::hexToBuf("11 22 33 44 55 66 77", out));
    EXPECT_EQ(out.size(), 0u);
}

TEST(HexToBuf, PinIntoSixByteBinding)
{
    std::array<std::uint8_t, 6> pin{};
    Dovrel::BindBuf out(pin.data(), pin.size());
    // With an empty separator list and digits only, the three digits plus the pad make two bytes.
    // The size tells how much of the six-byte block is in use.
    EXPECT_TRUE(Dovrel::hexToBuf("123", out, false, true, 'F', 0, 0, ""));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(pin[0], 0x12);
    EXPECT_EQ(pin[1], 0x3F);
}

TEST(BufToHex, UpperAndLowerCase)
{
    const std::uint8_t bytes[] = {0x0A, 0xFF};
    std::string text = "stale";
    Dovrel::bufToHex(bytes, 2, text, true);
    EXPECT_EQ(text, "0AFF");
    Dovrel::bufToHex(bytes, 2, text, false);
    EXPECT_EQ(text, "0aff");
    Dovrel::bufToHex(bytes, 0, text, true);
    EXPECT_EQ(text, "");
    // The text is made stale again so that an empty result shows it was cleared, not left over
    // from the call before. A negative length and a null source both count as no bytes.
    text = "stale";
    Dovrel::bufToHex(bytes, -1, text, true);
    EXPECT_EQ(text, "");
    text = "stale";
    Dovrel::bufToHex(nullptr, 2, text, true);
    EXPECT_EQ(text, "");
}

// Texts of hex digits only take a shorter path; a leading separator sends the same digits down the
// general scan, and both must agree, limits, output room and failures included.
TEST(HexToBuf, PlainDigitsReadAsTheGeneralScanReadsThem)
{
    // The first 22 characters are hex digits and the rest add x, X and one more 0. About one draw
    // in four uses the whole string, so most texts are plain digits and some contain prefixes or a
    // misplaced x.
    const std::string digits = "0123456789abcdefABCDEFxX0";
    // The fixed seed makes a failing text come up again on the next run.
    std::mt19937 random(11);
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i)
            text += digits[random() % (random() % 4 == 0 ? digits.size() : 22)];
        // A limit is drawn for about a third of the texts, from 0 to 5, and 0 again means none.
        // Ten digits make five bytes, so limits fall below, on and above the real length.
        const std::uint32_t exactLen = random() % 3 == 0 ? random() % 6 : 0;
        const std::uint32_t maxLen = random() % 3 == 0 ? random() % 6 : 0;
        const bool digitsOnly = random() % 5 == 0;
        // Texts of up to ten digits can need five bytes, so three-byte blocks also bring out the
        // failures for lack of room, which the growing strings do not have.
        std::array<std::uint8_t, 3> fixed{};
        std::array<std::uint8_t, 3> fixedScan{};
        std::string grown;
        std::string grownScan;
        Dovrel::BindBuf fixedOut(fixed.data(), fixed.size());
        Dovrel::BindBuf fixedScanOut(fixedScan.data(), fixedScan.size());
        Dovrel::BindBuf grownOut(grown);
        Dovrel::BindBuf grownScanOut(grownScan);
        // A blank is an accepted separator and adds no digit, so it changes the route through the
        // parser but not the meaning.
        const std::string scanned = " " + text;
        EXPECT_EQ(Dovrel::hexToBuf(text, grownOut, true, digitsOnly, 0, exactLen, maxLen),
                  Dovrel::hexToBuf(scanned, grownScanOut, true, digitsOnly, 0, exactLen, maxLen))
            << text;
        EXPECT_EQ(grown, grownScan) << text;
        const bool read = Dovrel::hexToBuf(text, fixedOut, true, digitsOnly, 0, exactLen, maxLen);
        EXPECT_EQ(read, Dovrel::hexToBuf(scanned, fixedScanOut, true, digitsOnly, 0, exactLen, maxLen)) << text;
        EXPECT_EQ(fixedOut.size(), fixedScanOut.size()) << text;
        // After a refusal just the sizes have to agree. The two routes may leave different bytes
        // in their blocks, so these are compared on success alone.
        if (read) {
            EXPECT_EQ(fixed, fixedScan) << text;
        }
    }
}

}  // namespace
