/*
 * Checks the NDEF codec in both directions: wire bytes are split into records by parseNdef and
 * turned into JSON by ndefToJson, and ndefFromJson builds bytes from the same JSON shape. Inputs
 * are written as hex, and small helpers build the expected JSON, so one record notation serves
 * decoding, encoding and refusal cases. The decoding tests also cover strict against lenient
 * parsing, cut input and payloads that fall back to a raw form. The encoding tests pin exact
 * bytes, error codes and an output buffer that a failure leaves as it was.
 */
#include "tlv/ndef_json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "protocol/envelope.hpp"

namespace {

using Dovrel::NdefRecord;

// Spaces in the hex are accepted, which lets the tables group bytes by field. A bad string is
// reported through EXPECT, since ASSERT cannot be used in a function that returns a value.
std::string bytes(std::string_view hex)
{
    std::string out;
    Dovrel::BindBuf buf(out);
    EXPECT_TRUE(Dovrel::hexToBuf(hex, buf)) << hex;
    return out;
}

std::string hexOf(const Dovrel::IBuffer& buf)
{
    std::string text;
    Dovrel::bufToHex(buf.data(), buf.size(), text, true);
    return text;
}

// tnf is unsigned on purpose, like dataType in record(): the number's JSON type matters to
// ndefFromJson, which refuses a dataType given as a signed 3.
Json flag(unsigned tnf, bool mb, bool me, bool sr = true, bool il = false, bool cf = false)
{
    return {{"tnf", tnf}, {"mb", mb}, {"me", me}, {"sr", sr}, {"il", il}, {"cf", cf}};
}

Json record(Json flags, std::string type, unsigned dataType, Json data, std::string id = "")
{
    return {{"flag", std::move(flags)},
            {"type", std::move(type)},
            {"id", std::move(id)},
            {"dataType", dataType},
            {"data", std::move(data)}};
}

// The strict setting goes to both steps, because ndefToJson parses the message nested in a Smart
// Poster itself.
Json decode(std::string_view hex, bool strict = true)
{
    std::vector<NdefRecord> records;
    EXPECT_TRUE(Dovrel::parseNdef(bytes(hex), records, strict)) << hex;
    return Dovrel::ndefToJson(records, strict);
}

TEST(ParseNdef, TelephoneUriRecord)
{
    // D1 sets MB, ME and SR with TNF 1. The type is one byte, 55, and the payload six: code 05
    // stands for "tel:" and the other five are the digits.
    const Json expected = Json::array({record(flag(1, true, true), "55", 3, "tel:12345")});
    EXPECT_EQ(decode("D1 01 06 55 05 31 32 33 34 35"), expected);
}

TEST(ParseNdef, WellKnownPayloadsAndTheirFallbacks)
{
    // The forms of dataType are 0 for an empty payload, 1 for printable text, 2 for hex, 3 for a
    // URI, 4 for Text and 5 for a Smart Poster. A payload that does not decode as its type falls
    // back to 1 or 2: URI code 24 followed by 61 62 is shown as "$ab", because those three bytes
    // are printable.
    struct Case {
        const char* name;
        const char* hex;
        int dataType;
        // For Text, the first payload byte holds the UTF-16 flag in its top bit and the language
        // length in its low six bits, so 82 means UTF-16 with a two-letter language. The surrogate
        // pair D83D DE00 joins to U+1F600, which is F0 9F 98 80 in UTF-8.
        Json data;
    } cases[] = {
        {"Text UTF-8", "D1 01 05 54 02 65 6E 68 69", 4, {{"utf16", false}, {"lang", "en"}, {"text", "hi"}}},
        {"Text UTF-16 without BOM is big-endian",
         "D1 01 07 54 82 65 6E 00 68 00 69",
         4,
         {{"utf16", true}, {"lang", "en"}, {"text", "hi"}}},
        {"Text UTF-16 little-endian BOM",
         "D1 01 09 54 82 65 6E FF FE 68 00 69 00",
         4,
         {{"utf16", true}, {"lang", "en"}, {"text", "hi"}}},
        {"Text UTF-16 big-endian BOM, surrogate pair",
         "D1 01 09 54 82 65 6E FE FF D8 3D DE 00",
         4,
         {{"utf16", true}, {"lang", "en"}, {"text", "\xF0\x9F\x98\x80"}}},
        {"Text with empty text", "D1 01 03 54 02 65 6E", 4, {{"utf16", false}, {"lang", "en"}, {"text", ""}}},
        {"Text language longer than payload", "D1 01 03 54 05 65 6E", 2, "05656E"},
        {"Text UTF-16 lone surrogate", "D1 01 05 54 82 65 6E D8 00", 2, "82656ED800"},
        {"Text UTF-16 odd length", "D1 01 04 54 82 65 6E 00", 2, "82656E00"},
        {"Text not UTF-8", "D1 01 04 54 02 65 6E FF", 2, "02656EFF"},
        {"URI code 0x24", "D1 01 03 55 24 61 62", 1, "$ab"},
        {"URI code 0x23", "D1 01 02 55 23 61", 3, "urn:nfc:a"},
        {"URI code 0 keeps the whole URI", "D1 01 04 55 00 61 3A 62", 3, "a:b"},
        {"URI rest not UTF-8", "D1 01 02 55 03 C0", 2, "03C0"},
        {"empty payload", "D1 01 00 55", 0, ""},
        {"unknown well-known type, printable", "D1 01 02 58 41 42", 1, "AB"},
        {"media type with binary payload", "D2 01 02 58 00 FF", 2, "00FF"},
        {"chunked Text is not decoded", "F1 01 05 54 02 65 6E 68 69", 2, "02656E6869"},
        {"Smart Poster that does not parse strictly", "D1 02 02 53 70 D1 01", 2, "D101"},
    };
    for (const auto& c : cases) {
        const Json json = decode(c.hex);
        // Stops the test before json[0] is used on an array without elements.
        ASSERT_EQ(json.size(), 1u) << c.name;
        EXPECT_EQ(json[0]["dataType"], c.dataType) << c.name;
        EXPECT_EQ(json[0]["data"], c.data) << c.name;
        std::string dumped;
        EXPECT_TRUE(dumpJson(json, dumped)) << c.name;  // every decoded form must be sendable
    }
}

TEST(ParseNdef, SmartPosterIdAndLongRecord)
{
    // Smart Poster holding a URI and a Text record; outer record carries an id; then a 4-byte length.
    const Json json = decode(
        "99 02 10 01 53 70 AA  91 01 03 55 03 61 62  51 01 05 54 02 65 6E 68 69 "
        "42 01 00 00 00 01 58 7A");
    // The first byte 99 is MB, SR and IL with TNF 1, so an id length follows the payload length.
    // That payload is 10 hex, 16 bytes: an inner record of 7 and one of 9, with MB and ME of their
    // own. The last record starts with 42, which lacks SR, so its length takes four bytes.
    const Json expected = Json::array({
        record(flag(1, true, false, true, true), "5370", 5,
               Json::array({record(flag(1, true, false), "55", 3, "http://ab"),
                            record(flag(1, false, true), "54", 4, {{"utf16", false}, {"lang", "en"}, {"text", "hi"}})}),
               "AA"),
        record(flag(2, false, true, false), "58", 1, "z"),
    });
    EXPECT_EQ(json, expected);
}

TEST(ParseNdef, StrictAndLenientEnds)
{
    // Strict parsing fails on a record that runs past the end and on bytes after ME, yet keeps the
    // records read before that point. Lenient parsing succeeds with the complete records and reads
    // on after ME, so two full messages in a row give 1 record strictly and 2 leniently.
    struct Case {
        const char* name;
        const char* hex;
        bool strictOk;
        size_t strictCount;
        bool lenientOk;
        size_t lenientCount;
    } cases[] = {
        {"payload past the end", "D1 01 06 55 05 31", false, 0, true, 0},
        {"second record past the end", "91 01 01 55 00  51 01 09 55 00", false, 1, true, 1},
        {"bytes after ME", "D1 01 01 55 00  D1 01 01 55 00", false, 1, true, 2},
        {"two trailing bytes", "D1 01 01 55 00 00 00", false, 1, true, 1},
        {"long length header cut", "C1 01 00 00", false, 0, true, 0},
        {"id length missing", "D9 01 00", false, 0, true, 0},
        {"4-byte length beyond 32 bits of input", "C1 01 FF FF FF FF 55", false, 0, true, 0},
        {"empty message", "", true, 0, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<NdefRecord> records;
        const std::string input = bytes(c.hex);
        EXPECT_EQ(Dovrel::parseNdef(input, records, true), c.strictOk) << c.name;
        EXPECT_EQ(records.size(), c.strictCount) << c.name;
        // The vector still holds the strict result here. A count of 1 rather than 2 for "second
        // record past the end" shows that parseNdef starts the list afresh.
        EXPECT_EQ(Dovrel::parseNdef(input, records, false), c.lenientOk) << c.name;
        EXPECT_EQ(records.size(), c.lenientCount) << c.name;
    }
}

TEST(ParseNdef, EveryTruncationOfAValidMessageIsSafe)
{
    // Under the sanitizers this walks every cut point for out-of-bounds reads.
    const std::string whole =
        bytes("99 02 10 01 53 70 AA  91 01 03 55 03 61 62  51 01 05 54 02 65 6E 68 69 42 01 00 00 00 01 58 7A");
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::string cut(whole.data(), n);  // exact-size heap copy
        for (bool strict : {true, false}) {
            std::vector<NdefRecord> records;
            // The return value is left unchecked because a cut message may fail to parse. Whatever
            // records came out must still convert and dump.
            Dovrel::parseNdef(cut, records, strict);
            std::string dumped;
            EXPECT_TRUE(dumpJson(Dovrel::ndefToJson(records, strict), dumped)) << n;
        }
    }
}

TEST(ParseNdef, DeepSmartPosterNestingIsShownRaw)
{
    // Each level wraps the previous message in a Smart Poster record with a 4-byte length.
    std::string message = bytes("D1 01 01 55 00");
    // A level adds 8 bytes in front: C1 02, the big-endian length and "Sp". The first wraps 5
    // bytes, so its length field is 00 00 00 05, and 200 levels end at 1605 bytes.
    for (int level = 0; level < 200; ++level) {
        const auto n = static_cast<std::uint32_t>(message.size());
        std::string outer = bytes("C1 02");
        for (int shift = 24; shift >= 0; shift -= 8)
            outer.push_back(static_cast<char>(n >> shift));
        message = outer + "Sp" + message;
    }
    std::vector<NdefRecord> records;
    // Parsing succeeds at this depth because it splits just the outermost message; the nesting
    // limit applies in ndefToJson.
    ASSERT_TRUE(Dovrel::parseNdef(message, records, true));
    Json level = Dovrel::ndefToJson(records, true);
    int depth = 0;
    while (level[0]["dataType"] == 5) {
        level = level[0]["data"];
        ++depth;
    }
    // Counts the Smart Posters that were opened into arrays. The one below the limit keeps its
    // payload as hex, so no data is lost.
    EXPECT_EQ(depth, Dovrel::kMaxNdefNesting);
    EXPECT_EQ(level[0]["dataType"], 2);
}

TEST(NdefFromJson, BuildsTheWireForm)
{
    // The sr flag asked for is not what decides the header: the first of the two id and hex
    // records asks for sr false, but its 2-byte payload still gives 9A, with SR set. In the
    // masking case tnf 9 becomes 1, and with cf (20) and SR (10) the first byte is 31.
    struct Case {
        const char* name;
        Json records;
        const char* expectedHex;
    } cases[] = {
        {"URI with the longest matching code", Json::array({record(flag(1, true, true), "55", 3, "https://www.a.b")}),
         "D10104550261 2E62"},
        {"urn:epc:id: takes code 0x13, which comes first",
         Json::array({record(flag(1, true, true), "55", 3, "urn:epc:id:x")}), "D10109551365 70633A69 643A78"},
        {"URI without a known prefix", Json::array({record(flag(1, true, true), "55", 3, "x:y")}), "D101045500783A79"},
        {"Text UTF-16BE without BOM",
         Json::array({record(flag(1, true, true), "54", 4, {{"utf16", true}, {"lang", "en"}, {"text", "h\xC3\xA9"}})}),
         "D10107548265 6E006800E9"},
        {"printable text and hex payloads, id kept with il",
         Json::array({record(flag(2, true, false, false, true), "6162", 1, "hi", "0102"),
                      record(flag(4, false, true), "78", 2, "00 ff")}),
         "9A020202 6162 0102 6869  54010278 00FF"},
        {"empty payload", Json::array({record(flag(0, true, true), "", 0, "")}), "D00000"},
        {"Smart Poster",
         Json::array(
             {record(flag(1, true, true), "5370", 5, Json::array({record(flag(1, true, true), "55", 3, "tel:1")}))}),
         "D1020653 70D10102 550531"},
        {"cf and tnf above 7 masked", Json::array({record(flag(9, false, false, true, false, true), "58", 1, "a")}),
         "31010158 61"},
    };
    for (const auto& c : cases) {
        Dovrel::StdBuf out;
        EXPECT_EQ(Dovrel::ndefFromJson(c.records, out), 0) << c.name;
        std::string expected;
        Dovrel::BindBuf e(expected);
        ASSERT_TRUE(Dovrel::hexToBuf(c.expectedHex, e));
        std::string expectedHex;
        // Sending the expected text through bytes and back drops its spaces and gives it the same
        // letter case as hexOf.
        Dovrel::bufToHex(expected.data(), expected.size(), expectedHex, true);
        EXPECT_EQ(hexOf(out), expectedHex) << c.name;
    }
}

TEST(NdefFromJson, LongPayloadClearsShortRecordEvenWhenAsked)
{
    const std::string payload(300, 'a');
    Dovrel::StdBuf out;
    ASSERT_EQ(Dovrel::ndefFromJson(Json::array({record(flag(2, true, true, true), "78", 1, payload)}), out), 0);
    // Flags, type length, a four-byte payload length, the type and the payload. 300 is above 255,
    // the largest length a short record can hold, so SR is cleared and the length reads 0000012C.
    ASSERT_EQ(out.size(), 1u + 1 + 4 + 1 + 300);
    EXPECT_EQ(hexOf(out).substr(0, 14), "C2010000012C78");
    // And it reads back as the same record.
    std::vector<NdefRecord> records;
    ASSERT_TRUE(
        Dovrel::parseNdef(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), records, true));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload, payload);
}

TEST(NdefFromJson, RefusesBadRecordsAndLeavesTheOutputAlone)
{
    // Comes first in most arrays below, so the faulty record is met after a sound one that could
    // already have been written.
    const Json good = record(flag(1, true, true), "55", 3, "tel:1");
    auto with = [&](const char* key, Json value) {
        Json r = good;
        r[key] = std::move(value);
        return r;
    };
    auto withFlag = [&](const char* key, Json value) {
        Json r = good;
        r["flag"][key] = std::move(value);
        return r;
    };
    auto without = [&](const char* key) {
        Json r = good;
        r.erase(key);
        return r;
    };
    // Code 112 stands for a wrong shape, JSON type or range, and 105 for text that is not hex. The
    // limits are tested one step over: 512 hex digits make a type of 256 bytes, and a language of
    // 64 bytes does not fit in six bits.
    struct Case {
        const char* name;
        Json array;
        int err;
    } cases[] = {
        {"not an array", good, 112},
        {"element not an object", Json::array({good, 5}), 112},
        {"flag missing", Json::array({good, without("flag")}), 112},
        {"type missing", Json::array({good, without("type")}), 112},
        {"dataType negative", Json::array({good, with("dataType", -1)}), 112},
        {"dataType signed", Json::array({good, with("dataType", 3)}), 112},
        {"dataType 6", Json::array({good, with("dataType", 6)}), 112},
        {"tnf not a number", Json::array({good, withFlag("tnf", "1")}), 112},
        {"me missing",
         Json::array({good,
                      [&] {
                          Json r = good;
                          r["flag"].erase("me");
                          return r;
                      }()}),
         112},
        {"il without id",
         Json::array({good,
                      [&] {
                          // With il set the id becomes required; the sound record has il false and
                          // an empty id.
                          Json r = withFlag("il", true);
                          r.erase("id");
                          return r;
                      }()}),
         112},
        {"id not hex",
         Json::array({good,
                      [&] {
                          Json r = withFlag("il", true);
                          r["id"] = "zz";
                          return r;
                      }()}),
         105},
        {"type not hex", Json::array({good, with("type", "5G")}), 105},
        {"type longer than 255 bytes", Json::array({good, with("type", std::string(512, 'A'))}), 112},
        {"hex payload empty", Json::array({good, record(flag(1, false, true), "58", 2, "")}), 112},
        {"hex payload not hex", Json::array({good, record(flag(1, false, true), "58", 2, "0g")}), 105},
        {"printable data not a string", Json::array({good, record(flag(1, false, true), "58", 1, 5)}), 112},
        {"URI data not a string", Json::array({good, record(flag(1, false, true), "55", 3, Json::array())}), 112},
        {"Text data without utf16",
         Json::array({good, record(flag(1, false, true), "54", 4, {{"lang", "en"}, {"text", "x"}})}), 112},
        {"Text language of 64 bytes",
         Json::array({good, record(flag(1, false, true), "54", 4,
                                   {{"utf16", false}, {"lang", std::string(64, 'a')}, {"text", "x"}})}),
         112},
        {"Text to UTF-16 from invalid UTF-8",
         Json::array(
             {good, record(flag(1, false, true), "54", 4, {{"utf16", true}, {"lang", "en"}, {"text", "\xFF"}})}),
         112},
        {"Smart Poster data not an array", Json::array({good, record(flag(1, false, true), "5370", 5, "x")}), 112},
        {"Smart Poster inner record bad",
         Json::array({good, record(flag(1, false, true), "5370", 5, Json::array({with("type", "zz")}))}), 105},
    };
    for (const auto& c : cases) {
        Dovrel::StdBuf out;
        // A marker byte in the buffer tells an untouched output from one that was cleared or
        // partly written.
        ASSERT_TRUE(out.assign("\x77", 1));
        // The last case also shows that an inner record's error, 105, comes out unchanged through
        // the Smart Poster around it.
        EXPECT_EQ(Dovrel::ndefFromJson(c.array, out), c.err) << c.name;
        EXPECT_EQ(hexOf(out), "77") << c.name;
    }
}

TEST(NdefFromJson, TextLanguageOf63BytesIsAccepted)
{
    Dovrel::StdBuf out;
    const Json array = Json::array(
        {record(flag(1, true, true), "54", 4, {{"utf16", false}, {"lang", std::string(63, 'a')}, {"text", ""}})});
    ASSERT_EQ(Dovrel::ndefFromJson(array, out), 0);
    // Byte 4 follows the flags, type length, payload length and type. 63 fills the six length
    // bits, giving 3F with the UTF-16 flag clear.
    EXPECT_EQ(out.at(4), 0x3F);
}

TEST(NdefFromJson, DeepSmartPosterNestingIsRefused)
{
    Json inner = Json::array({record(flag(1, true, true), "55", 3, "tel:1")});
    // The levels are valid one by one, so depth alone causes the refusal. Encoding has no raw
    // fallback as decoding does.
    for (int level = 0; level < 100; ++level)
        inner = Json::array({record(flag(1, true, true), "5370", 5, inner)});
    Dovrel::StdBuf out;
    EXPECT_EQ(Dovrel::ndefFromJson(inner, out), 112);
    EXPECT_TRUE(out.empty());
}

}  // namespace
