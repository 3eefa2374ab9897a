// The system's text converter on the encodings the service uses, run on both systems: iconv on Linux,
// the code-page calls on Windows, which must agree.
#include "platform/text_conversion.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// `in` and `out` are strings rather than C strings because UTF-16 text holds zero bytes. Rows with
// `ok` false pair it with an empty `out`: a refused text yields no partial result.
struct Case {
    const char* name;
    const char* to;
    const char* from;
    std::string in;
    bool ok;
    std::string out;
};

// The UTF-16 rows give an explicit length, since a string built from a bare literal would stop at
// the first zero byte. The emoji U+1F600 covers surrogate pairs: F0 9F 98 80 in UTF-8 becomes D8
// 3D DE 00 in big-endian UTF-16.
const Case kCases[] = {
    {"GbkToUtf8", "UTF-8", "GBK", "\xD5\xC5\xC8\xFD 123", true, "\xE5\xBC\xA0\xE4\xB8\x89 123"},
    {"Utf8ToGbk", "GBK", "UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89", true, "\xD5\xC5\xC8\xFD"},
    {"GbkCutInTheMiddleOfACharacter", "UTF-8", "GBK", "\xD5\xC5\xC8", false, ""},
    {"Utf8ToUtf16Be", "UTF-16BE", "UTF-8", "A\xE5\xBC\xA0\xF0\x9F\x98\x80", true,
     std::string("\x00\x41\x5F\x20\xD8\x3D\xDE\x00", 8)},
    {"Utf16LeToUtf8", "UTF-8", "UTF-16LE", std::string("\x41\x00\x20\x5F\x3D\xD8\x00\xDE", 8), true,
     "A\xE5\xBC\xA0\xF0\x9F\x98\x80"},
    {"Utf16BeLoneSurrogate", "UTF-8", "UTF-16BE", std::string("\xD8\x3D\x00\x41", 4), false, ""},
    {"Utf16OddLength", "UTF-8", "UTF-16LE", std::string("\x41\x00\x42", 3), false, ""},
    {"Utf8Overlong", "UTF-16LE", "UTF-8", "\xC0\xAF", false, ""},
    {"Utf8EncodedSurrogate", "UTF-16LE", "UTF-8", "\xED\xA0\x80", false, ""},
    {"Utf8Cut", "UTF-16LE", "UTF-8", "\xE5\xBC", false, ""},
    {"EmptyText", "UTF-16BE", "UTF-8", "", true, ""},
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the row's name instead of
// its raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class TextConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextConversionTest, ConvertsOrRefuses)
{
    const Case& c = GetParam();
    platform::TextConverter converter(c.to, c.from, 4);
    ASSERT_TRUE(converter.available());
    // Starts non-empty, so a row expecting "" passes only if convert() clears what the caller left
    // there.
    std::string out = "left over";
    const bool ok = converter.convert(c.in, out);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.out);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, TextConversionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GBK has a lead byte followed by an ASCII byte that is no trail byte: both systems refuse it.
TEST(TextConversion, RefusesAGbkLeadByteBeforeAsciiText)
{
    // GBK trail bytes start at 0x40, so 0x20 cannot complete the character that 0xD5 opens.
    platform::TextConverter converter("UTF-8", "GBK", 3);
    std::string out;
    EXPECT_FALSE(converter.convert("\xD5\x20", out));
    EXPECT_TRUE(out.empty());
}

TEST(TextConversion, KeepsWorkingAfterAFailedText)
{
    platform::TextConverter converter("UTF-8", "UTF-16BE", 2);
    std::string out;
    // DC00 is a low surrogate with no high one before it. The same converter must then turn 00 41
    // into "A", so a refusal may leave no state behind.
    EXPECT_FALSE(converter.convert(std::string("\xDC\x00", 2), out));
    ASSERT_TRUE(converter.convert(std::string("\x00\x41", 2), out));
    EXPECT_EQ(out, "A");
}

TEST(TextConversion, CannotConvertAnEncodingItDoesNotKnow)
{
    platform::TextConverter converter("UTF-8", "NO-SUCH-ENCODING", 2);
    // An unknown name does not make the constructor throw. It shows in available(), and convert()
    // may still be called: it fails and empties the output.
    EXPECT_FALSE(converter.available());
    std::string out = "x";
    EXPECT_FALSE(converter.convert("abc", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
