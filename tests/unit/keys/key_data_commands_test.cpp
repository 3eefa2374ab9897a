// Codes 405 and 406 against a python reference of each derivation, the error codes, malformed
// requests and the hex-reading rules of their fields.
#include <gtest/gtest.h>

#include <string>

#include "keys/installation_constants.hpp"
#include "keys/key_data_commands.hpp"
#include "keys/mifare_key_derivation.hpp"
#include "tests/unit/crypto/reference.hpp"

namespace {

// The reference script is given the constants of the program itself. Changing a constant therefore
// changes both sides, and the comparison checks the steps of a derivation, not the values in the
// header.
Json constantsJson()
{
    Json c;
    c["mask32"] = key_data::kUidKeyMask;
    c["byteMask"] = key_data::kUidKeyByteMask;
    c["crcStarts"] = key_data::kCrcStartValues;
    c["sector0"] = key_data::kSectorZeroBytes;
    c["sectorTweak"] = key_data::kSectorTweak;
    c["labels"] = Json::array();
    for (const char* label : key_data::kKeyLabels)
        c["labels"].push_back(label);
    c["tweaks"] = key_data::kKeyTweaks;
    c["filler"] = key_data::kBlockFiller;
    // Each shuffle becomes a pair identified only by position, the permutation first and the
    // complement mask second.
    c["shuffles"] = Json::array();
    for (const auto& s : key_data::kKeyShuffles)
        c["shuffles"].push_back(Json::array({s.permutation, s.complementMask}));
    c["pinA"] = key_data::kDefaultPinA;
    c["pinB"] = key_data::kDefaultPinB;
    return c;
}

// Builds a small python program that sets sys.argv and runs the reference script as if started
// from the command line. The JSON stands in raw triple-quoted literals, so its double quotes and
// backslashes arrive unchanged; it must not contain three single quotes in a row.
// KEY_DATA_REFERENCE_SCRIPT has to be a string literal, since it is joined to its neighbours at
// compile time.
Json referenceRetval(const Json& testCase)
{
    const std::string program = "import runpy, sys\nsys.argv = ['key_data_reference.py', r'''" +
                                constantsJson().dump() + "''', r'''" + testCase.dump() +
                                "''']\nrunpy.run_path('" KEY_DATA_REFERENCE_SCRIPT "', run_name='__main__')\n";
    // Whatever the script prints must be one JSON value, the expected `retval`; parse throws on
    // anything else.
    return Json::parse(reference::python(program));
}

int run(int command, const Json& request, Json& reply)
{
    return key_data::work(command, request, reply);
}

// The cases cover UIDs of four and seven bytes, keys of full length and shorter ones, and the
// first and last sector. Codes such as 4660 (0x1234) and 511 (0x01FF) have two different bytes, so
// a derivation that swapped them would not match.
const char* const kDerivationCases[] = {
    R"({"command":405,"type":0,"uid":"04A1B2C3","data":{"key":"FFFFFFFFFFFF"}})",
    R"({"command":405,"type":0,"uid":"11223344556677","data":{"key":"A0A1A2A3A4A5"}})",
    R"({"command":405,"type":1,"uid":"DEADBEEF","data":{"key":"01020304"}})",
    R"({"command":405,"type":1,"uid":"04A1B2C3D4E5F6","data":{"key":"12"}})",
    R"({"command":405,"type":2,"uid":"04A1B2C3","data":{"sector":0,"dealer":"ABCDEF","code":4660}})",
    R"({"command":405,"type":2,"uid":"04A1B2C3","data":{"sector":1,"dealer":"ABCDEF","code":0}})",
    R"({"command":405,"type":2,"uid":"8899AABB","data":{"sector":7,"dealer":"102030","code":4660}})",
    R"({"command":405,"type":2,"uid":"FFFFFFFF","data":{"sector":15,"dealer":"01","code":65535}})",
    R"({"command":406,"type":0,"uid":"04A1B2C3","data":{"dealerCode":4660,"code":511,"dealerParam":"AABB"}})",
    R"({"command":406,"type":0,"uid":"DEADBEEF","data":{"dealerCode":0,"code":7,"dealerParam":"01020304"}})",
    R"({"command":406,"type":1,"uid":"04A1B2C3","data":{"sysKey":"0102030405FF"}})",
    R"({"command":406,"type":1,"uid":"DEADBEEF","data":{"sysKey":"FF"}})",
    R"({"command":406,"type":2,"uid":"04A1B2C3","data":{"sysKey":"0123456789ABCDEF"}})",
    R"({"command":406,"type":2,"uid":"DEADBEEF","data":{"sysKey":"1122"}})",
};

// The parameter is the JSON text of a case, parsed inside the test.
class DerivationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DerivationTest, MatchesTheReferenceAndRepeats)
{
    const Json testCase = Json::parse(GetParam());
    Json request = testCase;
    // `command` is the first argument of the handler and not a field of the request; the reference
    // gets the case with it still in place.
    request.erase("command");
    const int command = testCase["command"];

    Json reply;
    ASSERT_EQ(run(command, request, reply), HandlerResult::Reply);
    EXPECT_EQ(reply["err"], 0);
    EXPECT_EQ(reply["msg"], errorText(0));
    EXPECT_EQ(reply["retval"], referenceRetval(testCase)) << reply.dump();

    // Running the same request again shows that the first run left nothing behind that changes the
    // result.
    Json again;
    ASSERT_EQ(run(command, request, again), HandlerResult::Reply);
    EXPECT_EQ(again, reply);
}

// A TEST_P runs only for the values given here, so a new entry in the table is picked up without
// further changes.
INSTANTIATE_TEST_SUITE_P(KeyData, DerivationTest, ::testing::ValuesIn(kDerivationCases));

TEST(KeyData, KeysDependOnTheUid)
{
    for (int command : {405, 406}) {
        Json first, second;
        const Json data = command == 405 ? Json{{"key", "FFFFFFFFFFFF"}} : Json{{"sysKey", "0123456789ABCDEF"}};
        const int type = command == 405 ? 0 : 2;
        // The 1 is HandlerResult::Reply as a number. The two UIDs differ only in their last byte,
        // C3 against C4.
        ASSERT_EQ(run(command, {{"uid", "04A1B2C3"}, {"type", type}, {"data", data}}, first), 1);
        ASSERT_EQ(run(command, {{"uid", "04A1B2C4"}, {"type", type}, {"data", data}}, second), 1);
        EXPECT_NE(first["retval"], second["retval"]) << command;
    }
}

// The CRC-8 of type 1 against a bit-by-bit computation written here, for every single byte and a
// few start values.
TEST(KeyData, Crc8MatchesABitwiseCrc)
{
    // Highest bit first, with the polynomial 0x1D and no final XOR. Starting from 0 with the byte
    // 0x01, seven zero bits leave the value at 0; the last bit is 1, so the feedback sets it to
    // 0x1D.
    auto bitwise = [](std::uint8_t crc, const std::uint8_t* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            for (int bit = 7; bit >= 0; --bit) {
                // The top bit has to be read before the shift below pushes it out.
                const bool feedback = ((crc >> 7) ^ (bytes[i] >> bit)) & 1;
                // The shift is done in int; the cast cuts the ninth bit off again.
                crc = static_cast<std::uint8_t>(crc << 1);
                if (feedback)
                    crc ^= 0x1D;
            }
        }
        return crc;
    };
    // Three start values with 256 bytes each make 768 comparisons, and ASSERT stops at the first
    // that differs.
    for (unsigned start : {0x00u, 0x3Du, 0xFFu}) {
        for (unsigned value = 0; value < 256; ++value) {
            const std::uint8_t b = static_cast<std::uint8_t>(value);
            ASSERT_EQ(key_data::crc8(static_cast<std::uint8_t>(start), &b, 1),
                      bitwise(static_cast<std::uint8_t>(start), &b, 1));
        }
    }
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(key_data::crc8(0, check, 9), 0x37);  // the catalogued check value of this CRC (CRC-8/GSM-A)
    // Nine bytes also cover how the value is carried from one byte to the next, which the
    // single-byte loop cannot show.
    EXPECT_EQ(key_data::crc8(0, check, 9), bitwise(0, check, 9));
}

// Prefixes, commas, blanks, braces and dashes are skipped and lower-case digits are accepted, so
// both spellings give the same reply. A tab is not among the skipped characters and makes the
// field invalid.
TEST(KeyData, FieldsReadWithTheTolerantHexRules)
{
    Json plain, decorated;
    ASSERT_EQ(key_data::work(405, {{"uid", "04A1B2C3"}, {"type", 0}, {"data", {{"key", "A0A1A2A3A4A5"}}}}, plain), 1);
    ASSERT_EQ(key_data::work(
                  405, {{"uid", "0x04, 0xa1, 0xb2, 0xc3"}, {"type", 0}, {"data", {{"key", "{A0-A1-A2-A3-A4-A5}"}}}},
                  decorated),
              1);
    EXPECT_EQ(decorated, plain);

    Json tab;
    ASSERT_EQ(key_data::work(405, {{"uid", "04\tA1B2C3"}, {"type", 0}, {"data", {{"key", "A0A1A2A3A4A5"}}}}, tab), 1);
    EXPECT_EQ(tab["err"], ErrorCode::DataFormat);
}

struct ErrorCase {
    int command;
    const char* request;
    int err;
};

// Most of the length cases are one byte above the longest value in kDerivationCases: 7 against 6
// for the key of type 0, 5 against 4 for that of type 1, 9 against 8 for the `sysKey` of type 2.
// Sectors 16 and -1 lie just outside 0 to 15. The type 4294967296 is 2^32, which would turn into a
// valid 0 if it were cut to 32 bits before the check. In "0x1" a single digit remains after the
// prefix, and half a byte is refused.
const ErrorCase kErrorCases[] = {
    {405, R"({"uid":"zz","type":0,"data":{"key":"FFFFFFFFFFFF"}})", 105},
    {405, R"({"uid":"0102030405060708090A0B","type":0,"data":{"key":"FFFFFFFFFFFF"}})", 105},  // 11 bytes
    {405, R"({"uid":"123","type":0,"data":{"key":"FFFFFFFFFFFF"}})", 105},
    {405, R"({"uid":"04A1B2C3","type":0,"data":{"key":"GG"}})", 104},
    {405, R"({"uid":"04A1B2C3","type":0,"data":{"key":"FFFFFFFFFFFFFF"}})", 104},  // 7 bytes
    {405, R"({"uid":"04A1B2C3","type":1,"data":{"key":"0102030405"}})", 104},      // 5 bytes
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":1,"dealer":"XYZ","code":1}})", 105},
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":1,"dealer":"01020304","code":1}})", 105},
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":16,"dealer":"010203","code":1}})", 112},
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":-1,"dealer":"010203","code":1}})", 112},
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":3,"dealer":"010203","code":65536}})", 112},
    {405, R"({"uid":"04A1B2C3","type":2,"data":{"sector":3,"dealer":"010203","code":-1}})", 112},
    {405, R"({"uid":"04A1B2C3","type":3,"data":{}})", 112},
    {405, R"({"uid":"04A1B2C3","type":-1,"data":{}})", 112},
    {405, R"({"uid":"04A1B2C3","type":4294967296,"data":{}})", 112},
    {406, R"({"uid":"zz","type":2,"data":{"sysKey":"0123456789ABCDEF"}})", 105},
    {406, R"({"uid":"04A1B2C3","type":0,"data":{"dealerCode":1,"code":1,"dealerParam":"0102030405"}})", 105},
    {406, R"({"uid":"04A1B2C3","type":0,"data":{"dealerCode":70000,"code":1,"dealerParam":"01"}})", 112},
    {406, R"({"uid":"04A1B2C3","type":1,"data":{"sysKey":"01020304050607"}})", 105},
    {406, R"({"uid":"04A1B2C3","type":2,"data":{"sysKey":"0123456789ABCDEF01"}})", 105},
    {406, R"({"uid":"04A1B2C3","type":2,"data":{"sysKey":"0x1"}})", 105},
    {406, R"({"uid":"04A1B2C3","type":3,"data":{}})", 112},
};

// An unknown type answers 112 even though its `data` is empty, so the type is judged before the
// fields it would need.
TEST(KeyData, BadValuesAnswerWithTheirErrorCodes)
{
    for (const ErrorCase& c : kErrorCases) {
        Json reply;
        ASSERT_EQ(run(c.command, Json::parse(c.request), reply), HandlerResult::Reply) << c.request;
        EXPECT_EQ(reply["err"], c.err) << c.request;
        EXPECT_EQ(reply["msg"], errorText(c.err)) << c.request;
        // On an error the two commands differ: 405 answers an empty string and 406 answers null.
        EXPECT_EQ(reply["retval"], c.command == 405 ? Json("") : Json(nullptr)) << c.request;
    }
}

// A missing field or one of the wrong JSON type is a violation, whereas a value of the right type
// that is out of range gets an error code. The numbers 0.0 and 1.0 count as the wrong type
// although they are whole, because JSON holds them as floating point.
TEST(KeyData, MalformedRequestsAreViolations)
{
    const std::pair<int, const char*> requests[] = {
        {405, R"({"type":0,"data":{"key":"FF"}})"},
        {405, R"({"uid":4,"type":0,"data":{"key":"FF"}})"},
        {405, R"({"uid":"04","type":"0","data":{"key":"FF"}})"},
        {405, R"({"uid":"04","type":0.0,"data":{"key":"FF"}})"},
        {405, R"({"uid":"04","type":0,"data":"key"})"},
        {405, R"({"uid":"04","type":0,"data":{}})"},
        {405, R"({"uid":"04","type":1,"data":{"key":1}})"},
        {405, R"({"uid":"04","type":2,"data":{"sector":1,"dealer":"01"}})"},
        {405, R"({"uid":"04","type":2,"data":{"sector":1.0,"dealer":"01","code":1}})"},
        {406, R"({"uid":"04","type":0,"data":{"dealerCode":1,"code":1}})"},
        {406, R"({"uid":"04","type":0,"data":{"dealerCode":"1","code":1,"dealerParam":"01"}})"},
        {406, R"({"uid":"04","type":1,"data":{"sysKey":12}})"},
        {406, R"({"uid":"04","type":2,"data":{}})"},
        {406, R"([1,2,3])"},
    };
    for (const auto& [command, text] : requests) {
        Json reply;
        EXPECT_EQ(run(command, Json::parse(text), reply), HandlerResult::Violation) << text;
    }
}

}  // namespace
