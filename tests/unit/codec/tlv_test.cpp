#include "codec/tlv.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "codec/tlv_commands.hpp"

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
    struct Case {
        const char* name;
        const char* hex;
        bool strictOk;
        bool lenientOk;
        std::vector<TlvRecord> records;  // after the lenient parse
    } cases[] = {
        {"NULL run, NDEF, terminator, rest ignored", "00 00 00 03 02 D0 00 FE 01 02", true, true,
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
        std::vector<TlvRecord> records;
        EXPECT_EQ(parse(area, records, true), c.strictOk) << c.name;
        EXPECT_EQ(parse(area, records, false), c.lenientOk) << c.name;
        EXPECT_EQ(records, c.records) << c.name;
    }
}

TEST(ParseTlv, EveryTruncationIsSafe)
{
    const std::string whole = bytes("00 00 01 FF 00 03 AA BB CC 03 02 D0 00 04 01 EE FE");
    for (size_t n = 0; n <= whole.size(); ++n) {
        const std::string cut(whole.data(), n);
        std::vector<TlvRecord> records;
        parse(cut, records, true);
        parse(cut, records, false);
    }
    std::vector<TlvRecord> records;
    EXPECT_TRUE(Dovrel::parseTlv(nullptr, 0, records, true));
}

TEST(BuildTlv, WireFormAndRefusals)
{
    struct Case {
        const char* name;
        std::vector<TlvRecord> records;
        bool ok;
        std::string expected;
    } cases[] = {
        {"NULL run, short, terminator, nothing after it",
         {{0, std::string(2, '\0')}, {3, bytes("D000")}, {0xFE, ""}, {1, bytes("AA")}}, true, bytes("0000 0302D000 FE")},
        {"empty NULL record writes nothing", {{0, ""}, {1, ""}}, true, bytes("0100")},
        {"254-byte value keeps the short form", {{1, std::string(254, 'x')}}, true, bytes("01FE") + std::string(254, 'x')},
        {"255-byte value takes the long form", {{1, std::string(255, 'x')}}, true, bytes("01FF00FF") + std::string(255, 'x')},
        {"0xFFFF-byte value", {{1, std::string(0xFFFF, 'x')}}, true, bytes("01FFFFFF") + std::string(0xFFFF, 'x')},
        {"value longer than 0xFFFF", {{2, bytes("AA")}, {1, std::string(0x10000, 'x')}}, false, "keep"},
        {"NULL record holding a non-zero byte", {{0, bytes("0001")}}, false, "keep"},
    };
    for (const auto& c : cases) {
        std::string area = "keep";
        Dovrel::BindBuf out(area);
        out.clear();
        ASSERT_TRUE(out.append(std::string_view("keep")));
        EXPECT_EQ(Dovrel::buildTlv(c.records, out), c.ok) << c.name;
        EXPECT_EQ(area, c.ok ? "keep" + c.expected : c.expected) << c.name;
    }
}

Json run(int (*handler)(const Json&, Json&), const char* requestText, int expectedResult = 1)
{
    const Json request = Json::parse(requestText);
    Json reply = Json::object();
    EXPECT_EQ(handler(request, reply), expectedResult) << requestText;
    return reply;
}

TEST(TlvDecodeCommand, NdefMessageAndTerminator)
{
    const Json reply = run(tlvDecodeCommand, R"({"data": "03 0A D1 01 06 55 05 31 32 33 34 35 FE 00 00", "strict": true})");
    const Json expected = R"({"err": 0, "msg": "完成", "retval": true, "tlvs": [
        {"type": 3, "data": [{"flag": {"tnf": 1, "il": false, "sr": true, "cf": false, "me": true, "mb": true},
                              "type": "55", "id": "", "dataType": 3, "data": "tel:12345"}]},
        {"type": 254, "data": ""}]})"_json;
    EXPECT_EQ(reply, expected);
}

TEST(TlvDecodeCommand, NullRunAndEmptyNdefMessage)
{
    const Json reply = run(tlvDecodeCommand, R"({"data": "00 00 00 03 00 FE", "strict": true})");
    const Json expected = R"({"err": 0, "msg": "完成", "retval": true, "tlvs": [
        {"type": 0, "data": "000000"}, {"type": 3, "data": []}, {"type": 254, "data": ""}]})"_json;
    EXPECT_EQ(reply, expected);
}

TEST(TlvDecodeCommand, FailuresGiveAnEmptyList)
{
    struct Case {
        const char* request;
        bool retval;
        int err;
    } cases[] = {
        {R"({"data": "01 05 AA", "strict": true})", false, 0},
        {R"({"data": "01 05 AA", "strict": false})", true, 0},
        {R"({"data": "03 07 D1 01 06 55 05 31 32 FE", "strict": true})", false, 0},  // NDEF inside runs past its TLV
        {R"({"data": "0G", "strict": true})", false, 105},
    };
    for (const auto& c : cases) {
        const Json reply = run(tlvDecodeCommand, c.request);
        EXPECT_EQ(reply["tlvs"], Json::array()) << c.request;
        EXPECT_EQ(reply["retval"], c.retval) << c.request;
        EXPECT_EQ(reply["err"], c.err) << c.request;
    }
}

TEST(TlvDecodeCommand, MissingOrMistypedFieldsAreViolations)
{
    for (const char* request : {R"({"strict": true})", R"({"data": "00"})", R"({"data": 5, "strict": true})",
                                R"({"data": "00", "strict": 1})"})
        run(tlvDecodeCommand, request, -1);
}

TEST(TlvEncodeCommand, BuildsTheArea)
{
    struct Case {
        const char* request;
        std::string data;
    } cases[] = {
        {R"({"tlvs": [{"type": 254}, {"type": 1, "data": "AA"}]})", "FE"},
        {R"({"tlvs": [{"type": 0, "data": "0000"}, {"type": 1, "data": ""}, {"type": 3, "data": [
            {"flag": {"tnf": 1, "il": false, "sr": true, "cf": false, "me": true, "mb": true},
             "type": "55", "id": "", "dataType": 3, "data": "tel:12345"}]}, {"type": 254}]})",
         "0000 0100 030A D101065505 3132333435 FE"},
        {R"({"tlvs": [{"type": 3, "data": []}]})", "0300"},
    };
    for (const auto& c : cases) {
        const Json reply = run(tlvEncodeCommand, c.request);
        EXPECT_EQ(reply["err"], 0) << c.request;
        EXPECT_EQ(reply["retval"], true) << c.request;
        std::string expected;
        const std::string raw = bytes(c.data);
        Dovrel::bufToHex(raw.data(), raw.size(), expected, true);
        EXPECT_EQ(reply["data"], expected) << c.request;
    }
}

TEST(TlvEncodeCommand, ValueOf300BytesTakesTheLongLength)
{
    const std::string value(600, 'A');
    const Json reply = run(tlvEncodeCommand, (R"({"tlvs": [{"type": 1, "data": ")" + value + R"("}]})").c_str());
    EXPECT_EQ(reply["data"], "01FF012C" + value);
}

TEST(TlvEncodeCommand, RefusedRequests)
{
    struct Case {
        const char* request;
        int err;
    } cases[] = {
        {R"({})", 112},
        {R"({"tlvs": {}})", 112},
        {R"({"tlvs": []})", 112},
        {R"({"tlvs": [5]})", 112},
        {R"({"tlvs": [{"data": "AA"}]})", 112},
        {R"({"tlvs": [{"type": -1, "data": "AA"}]})", 112},
        {R"({"tlvs": [{"type": 1}]})", 112},
        {R"({"tlvs": [{"type": 1, "data": 5}]})", 112},
        {R"({"tlvs": [{"type": 1, "data": "A"}]})", 105},
        {R"({"tlvs": [{"type": 3, "data": "D000"}]})", 112},
        {R"({"tlvs": [{"type": 3, "data": [{"flag": {}}]}]})", 112},
        {R"({"tlvs": [{"type": 3, "data": [{"flag": {"tnf": 1, "il": false, "cf": false, "me": true, "mb": true},
             "type": "5X", "dataType": 0}]}]})", 105},
        {R"({"tlvs": [{"type": 0, "data": "01"}]})", 112},
    };
    for (const auto& c : cases) {
        const Json reply = run(tlvEncodeCommand, c.request);
        EXPECT_EQ(reply["err"], c.err) << c.request;
        EXPECT_EQ(reply["retval"], false) << c.request;
        EXPECT_FALSE(reply.contains("data")) << c.request;
    }
    // A value longer than the long length form can state.
    const Json reply = run(tlvEncodeCommand,
                           (R"({"tlvs": [{"type": 1, "data": ")" + std::string(0x20000, 'A') + R"("}]})").c_str());
    EXPECT_EQ(reply["err"], 112);
}

}  // namespace
