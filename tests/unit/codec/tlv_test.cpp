// TLV areas: parsing and building.
#include "codec/tlv.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"

namespace Dovrel {

// Readable failures: type and value in hex.
void PrintTo(const TlvRecord& r, std::ostream* os)
{
    std::string hex;
    bufToHex(r.value.data(), r.value.size(), hex, true);
    *os << "{" << int{r.type} << ", " << hex << "}";
}

}  // namespace Dovrel

namespace {

using Dovrel::TlvRecord;

// The parser writes through the binding straight into out, so the string already holds the decoded
// bytes when it is returned. Bad hex in a test table shows up as a failure naming the text.
std::string bytes(std::string_view hex)
{
    std::string out;
    Dovrel::BindBuf buf(out);
    EXPECT_TRUE(Dovrel::hexToBuf(hex, buf)) << hex;
    return out;
}

bool parse(const std::string& area, std::vector<TlvRecord>& records, bool strict)
{
    return Dovrel::parseTlv(reinterpret_cast<const std::uint8_t*>(area.data()), static_cast<std::uint32_t>(area.size()),
                            records, strict);
}

TEST(ParseTlv, RecordsOfEveryForm)
{
    // Strict parsing refuses an area whose last record is cut off, while lenient parsing succeeds
    // and keeps the complete records before the cut. In 02 01 AA 01 the first record is whole and
    // the final 01 has no length, so lenient parsing yields one record.
    struct Case {
        const char* name;
        const char* hex;
        bool strictOk;
        bool lenientOk;
        std::vector<TlvRecord> records;  // after the lenient parse
    } cases[] = {
        {"NULL run, NDEF, terminator, rest ignored",
         "00 00 00 03 02 D0 00 FE 01 02",
         true,
         true,
         {{0, std::string(3, '\0')}, {3, bytes("D000")}, {0xFE, ""}}},
        {"long length form", "01 FF 00 02 AA BB", true, true, {{1, bytes("AABB")}}},
        {"zero length", "FD 00", true, true, {{0xFD, ""}}},
        {"ends without terminator", "01 01 AA 00", true, true, {{1, bytes("AA")}, {0, std::string(1, '\0')}}},
        {"value past the end", "01 05 AA", false, true, {}},
        {"length byte missing", "02 01 AA 01", false, true, {{2, bytes("AA")}}},
        {"long length cut", "01 FF 00", false, true, {}},
        {"long value past the end", "01 FF 01 00 AA", false, true, {}},
        {"empty area", "", true, true, {}},
    };
    for (const auto& c : cases) {
        const std::string area = bytes(c.hex);
        // Both parses share this vector. The comparison holds after the second one because a parse
        // replaces earlier records and does not add to them.
        std::vector<TlvRecord> records;
        EXPECT_EQ(parse(area, records, true), c.strictOk) << c.name;
        EXPECT_EQ(parse(area, records, false), c.lenientOk) << c.name;
        // A run of type 0 bytes comes back as one record whose value is the run itself, so 00 00
        // 00 gives three zero bytes. In 01 FF 00 02 AA BB the FF announces a two-byte length, high
        // byte first, here 2.
        EXPECT_EQ(records, c.records) << c.name;
    }
}

TEST(ParseTlv, EveryTruncationIsSafe)
{
    const std::string whole = bytes("00 00 01 FF 00 03 AA BB CC 03 02 D0 00 04 01 EE FE");
    // The sample mixes a run of zeros, a long length, short records and a terminator, so the cuts
    // from 0 to 17 bytes fall inside each of these forms. Results are ignored: what counts is that
    // parsing ends normally.
    for (size_t n = 0; n <= whole.size(); ++n) {
        // The copy ends at n, so the bytes after the cut are not there to be read from the larger
        // sample.
        const std::string cut(whole.data(), n);
        std::vector<TlvRecord> records;
        parse(cut, records, true);
        parse(cut, records, false);
    }
    std::vector<TlvRecord> records;
    // A null pointer with length zero is an empty area, not an error.
    EXPECT_TRUE(Dovrel::parseTlv(nullptr, 0, records, true));
}

TEST(BuildTlv, WireFormAndRefusals)
{
    // FF in the length byte marks the long form, so 254 is the largest short length and 255 is
    // written as FF 00 FF. Two bytes of length end at 0xFFFF, and one byte more is refused.
    struct Case {
        const char* name;
        std::vector<TlvRecord> records;
        bool ok;
        std::string expected;
    } cases[] = {
        {"NULL run, short, terminator, nothing after it",
         {{0, std::string(2, '\0')}, {3, bytes("D000")}, {0xFE, ""}, {1, bytes("AA")}},
         true,
         bytes("0000 0302D000 FE")},
        {"empty NULL record writes nothing", {{0, ""}, {1, ""}}, true, bytes("0100")},
        {"254-byte value keeps the short form",
         {{1, std::string(254, 'x')}},
         true,
         bytes("01FE") + std::string(254, 'x')},
        {"255-byte value takes the long form",
         {{1, std::string(255, 'x')}},
         true,
         bytes("01FF00FF") + std::string(255, 'x')},
        {"0xFFFF-byte value", {{1, std::string(0xFFFF, 'x')}}, true, bytes("01FFFFFF") + std::string(0xFFFF, 'x')},
        {"value longer than 0xFFFF", {{2, bytes("AA")}, {1, std::string(0x10000, 'x')}}, false, "keep"},
        {"NULL record holding a non-zero byte", {{0, bytes("0001")}}, false, "keep"},
    };
    for (const auto& c : cases) {
        std::string area = "keep";
        Dovrel::BindBuf out(area);
        out.clear();
        // The output starts with content of its own to show that building appends to it.
        ASSERT_TRUE(out.append(std::string_view("keep")));
        EXPECT_EQ(Dovrel::buildTlv(c.records, out), c.ok) << c.name;
        // A refusal must leave just the old content. In the oversized case the first record is
        // valid, so nothing of it may remain in the output either.
        EXPECT_EQ(area, c.ok ? "keep" + c.expected : c.expected) << c.name;
    }
}

}  // namespace
