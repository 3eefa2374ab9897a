/*
 * Drives tlv::work with JSON requests for code 407, which turns hex text into a list of typed
 * entries, and code 408, which builds the hex text from such a list. The tests go through run,
 * which parses the request text, hands over an empty reply object and checks the returned number,
 * so a test body looks only at reply fields. The reply's err and retval are separate signals: a
 * decode can answer err 0 with retval false. No state is shared between the tests.
 */
#include "tlv/tlv_commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"

namespace {

// BindBuf writes through to `out`, so the decoded bytes are in the string once hexToBuf returns.
// Bad hex fails the test but does not stop it, and whatever was decoded is still returned.
std::string bytesOfHex(std::string_view hex)
{
    std::string out;
    Dovrel::BindBuf buf(out);
    EXPECT_TRUE(Dovrel::hexToBuf(hex, buf)) << hex;
    return out;
}

constexpr GCODE kDecode = 407;
constexpr GCODE kEncode = 408;

// The expected result defaults to 1, the value for a request that gets a reply; -1 is passed for a
// violation. A mismatch is recorded without ending the test, and the reply is returned either way.
Json run(GCODE code, const char* requestText, int expectedResult = 1)
{
    const Json request = Json::parse(requestText);
    Json reply = Json::object();
    EXPECT_EQ(tlv::work(code, request, reply), expectedResult) << requestText;
    return reply;
}

TEST(TlvDecodeCommand, NdefMessageAndTerminator)
{
    // Type 03 has length 0A, so the ten bytes D1 to 35 are one message. D1 is binary 1101 0001:
    // mb, me and sr set, cf and il clear, tnf 1. Then come type length 1, payload length 6, type
    // 55 and the payload, whose first byte 05 is the URI prefix "tel:". FE ends the area, so the
    // two zero bytes after it give no entry.
    const Json reply = run(kDecode, R"({"data": "03 0A D1 01 06 55 05 31 32 33 34 35 FE 00 00", "strict": true})");
    const Json expected = R"({"err": 0, "msg": "完成", "retval": true, "tlvs": [
        {"type": 3, "data": [{"flag": {"tnf": 1, "il": false, "sr": true, "cf": false, "me": true, "mb": true},
                              "type": "55", "id": "", "dataType": 3, "data": "tel:12345"}]},
        {"type": 254, "data": ""}]})"_json;
    EXPECT_EQ(reply, expected);
}

TEST(TlvDecodeCommand, NullRunAndEmptyNdefMessage)
{
    // Consecutive zero bytes collapse into one type 0 entry holding all three. 03 00 is a message
    // without records, so its data is an empty array, not an empty string.
    const Json reply = run(kDecode, R"({"data": "00 00 00 03 00 FE", "strict": true})");
    const Json expected = R"({"err": 0, "msg": "完成", "retval": true, "tlvs": [
        {"type": 0, "data": "000000"}, {"type": 3, "data": []}, {"type": 254, "data": ""}]})"_json;
    EXPECT_EQ(reply, expected);
}

TEST(TlvDecodeCommand, FailuresGiveAnEmptyList)
{
    // 01 05 AA announces five value bytes and has one: strict turns that into retval false,
    // non-strict accepts it, and both list nothing. In the third case the TLV holds seven bytes,
    // but its record announces a payload of six when only three are left. Only the unreadable hex
    // sets err.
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
        const Json reply = run(kDecode, c.request);
        EXPECT_EQ(reply["tlvs"], Json::array()) << c.request;
        EXPECT_EQ(reply["retval"], c.retval) << c.request;
        EXPECT_EQ(reply["err"], c.err) << c.request;
    }
}

TEST(TlvDecodeCommand, MissingOrMistypedFieldsAreViolations)
{
    // `strict` has no default and must be a real boolean: the number 1 is refused like a missing
    // field.
    for (const char* request : {R"({"strict": true})", R"({"data": "00"})", R"({"data": 5, "strict": true})",
                                R"({"data": "00", "strict": 1})"})
        run(kDecode, request, -1);
}

TEST(TlvEncodeCommand, BuildsTheArea)
{
    // In the first case the type 1 entry follows the terminator and is not written. In the second,
    // a type 0 entry is written as its bare zero bytes with no length, while an empty type 1 value
    // still gets its length byte 00.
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
        const Json reply = run(kEncode, c.request);
        EXPECT_EQ(reply["err"], 0) << c.request;
        EXPECT_EQ(reply["retval"], true) << c.request;
        std::string expected;
        // The table spaces its hex for reading; going through bytes and back drops the spaces so
        // the text compares exactly with the reply.
        const std::string raw = bytesOfHex(c.data);
        Dovrel::bufToHex(raw.data(), raw.size(), expected, true);
        EXPECT_EQ(reply["data"], expected) << c.request;
    }
}

TEST(TlvEncodeCommand, ValueOf300BytesTakesTheLongLength)
{
    // 600 hex digits are 300 bytes, or 0x012C. The length is therefore written as FF followed by
    // the two bytes 01 2C.
    const std::string value(600, 'A');
    const Json reply = run(kEncode, (R"({"tlvs": [{"type": 1, "data": ")" + value + R"("}]})").c_str());
    EXPECT_EQ(reply["data"], "01FF012C" + value);
}

TEST(TlvEncodeCommand, RefusedRequests)
{
    // Wrong structure gives 112 and unreadable hex gives 105. A type 3 entry takes an array of
    // records, so plain hex is refused there, and a type 0 entry may not hold a byte other than
    // zero. The "5X" record also lacks `sr`, yet the answer is 105, so the missing flag is not
    // what stops it.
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
             "type": "5X", "dataType": 0}]}]})",
         105},
        {R"({"tlvs": [{"type": 0, "data": "01"}]})", 112},
    };
    for (const auto& c : cases) {
        const Json reply = run(kEncode, c.request);
        EXPECT_EQ(reply["err"], c.err) << c.request;
        EXPECT_EQ(reply["retval"], false) << c.request;
        EXPECT_FALSE(reply.contains("data")) << c.request;
    }
    // A value longer than the long length form can state.
    const Json reply =
        run(kEncode, (R"({"tlvs": [{"type": 1, "data": ")" + std::string(0x20000, 'A') + R"("}]})").c_str());
    // 0x20000 digits are 65536 bytes, one more than a two-byte length can hold.
    EXPECT_EQ(reply["err"], 112);
}

}  // namespace
