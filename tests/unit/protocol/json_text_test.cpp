/*
 * Holds a fast JSON parser and writer to the behaviour of the general library, which serves as the
 * reference. The parser may decline valid text, but whatever it accepts must give the library's
 * tree, down to the number types. The writer must produce the library's indented text byte for
 * byte or decline. Fixed lists cover the known limits, random token sequences look for
 * disagreements, and the last test goes through the envelope functions, where a declined input
 * falls back to the library.
 */
#include "protocol/json_text.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/envelope.hpp"

namespace {

// Equal values of equal types all the way down (the library's == takes 1 and 1u as equal).
bool sameTree(const Json& a, const Json& b)
{
    // Types are compared first because the final == would let a signed 1 match an unsigned 1.
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        // The sizes must match before the loop below, which tests only `i` for the end; with a
        // shorter `b`, `j` would run past its last member.
        if (a.size() != b.size())
            return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameTree(i.value(), j.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameTree(a[i], b[i]))
                return false;
        return true;
    }
    // Only values that are neither objects nor arrays get here, already known to have the same
    // type.
    return a == b;
}

std::string libraryDump(const Json& value)
{
    // Two spaces of indent, with non-ASCII characters written as they are. The strict handler
    // throws on invalid UTF-8 instead of replacing it, so no altered text can become the expected
    // one.
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
}

// Whatever the fast parser accepts, the library accepts as the same tree: into a fresh value, and into
// `reused`, which holds the previous text's tree as a session's request does.
void expectParseAgrees(const std::string& text, Json& reused)
{
    // The text is parsed twice, into a null value and over the previous tree. Both must give the
    // same verdict, so old content cannot influence what is accepted.
    Json fast;
    const bool accepted = json_text::parse(text, fast);
    EXPECT_EQ(json_text::parse(text, reused), accepted) << text;
    if (!accepted) {
        // With exceptions off, text the library also refuses leaves a discarded value here, so the
        // next parse has to cope with that as its starting point too.
        reused = Json::parse(text, nullptr, false, false);  // what parseJson leaves behind
        return;
    }
    const Json library = Json::parse(text, nullptr, false, false);
    // A failed ASSERT leaves only this helper, not the calling test, so the loop over the texts
    // goes on.
    ASSERT_FALSE(library.is_discarded()) << "accepted what the library refuses: " << text;
    EXPECT_TRUE(sameTree(fast, library)) << text << " gave " << fast.dump() << " against " << library.dump();
    EXPECT_TRUE(sameTree(reused, library)) << text << " gave " << reused.dump() << " after the previous text";
}

TEST(JsonText, ParsesMessagesAsTheLibraryDoes)
{
    // The order matters, because `reused` passes from one text to the next: "nested" goes from
    // object to string, "s" from string to object, and "long" from 1000 characters to five.
    // Integers reach 18 digits here; the list of declined texts has one of 19.
    const std::vector<std::string> accepted = {
        R"({"ack":"1","code":400,"sw":144})",
        R"({"ack":"1","code":407,"data":"030AD1010655053132333435FE0000","strict":true})",
        " \t\r\n{ \"a\" : [ 1 , -2 , 0 , -0 , 999999999999999999 , -999999999999999999 ] } \n",
        R"({"nested":{"x":[[],{}],"y":null,"z":false},"s":"\"\\\/\b\f\n\r\t"})",
        R"({"nested":"now a string","s":{"x":{"deeper":"v"}},"ack":"2"})",
        "{\"long\":\"" + std::string(1000, 'x') + "\",\"code\":1}",
        R"({"long":"short","code":"x"})",
        "{\"u\":\"完成 ü € 𝄞\",\"\x7f\":\"\x7f\"}",
        "[]",
        "\"top\"",
        "12",
        "-7",
        "true",
        "null",
    };
    Json reused;
    for (const auto& text : accepted) {
        Json fast;
        // Acceptance is asserted here because expectParseAgrees also passes when the fast parser
        // declines a text.
        EXPECT_TRUE(json_text::parse(text, fast)) << text;
        expectParseAgrees(text, reused);
    }
}

TEST(JsonText, DeclinesWhatItLeavesToTheLibrary)
{
    const std::vector<std::string> declined = {
        "",
        " ",
        "{",
        R"({"a":1,})",
        R"([1,])",
        R"({"a" 1})",
        R"({"a":1 "b":2})",
        R"({a:1})",
        R"({"a":01})",
        R"({"a":1.5})",
        R"({"a":1e3})",
        R"({"a":-})",
        R"({"a":1234567890123456789})",
        R"({"a":"\u0041"})",
        R"({"a":"\x"})",
        "{\"a\":\"tab\there\"}",
        "{\"a\":\"\xC0\xAF\"}",          // overlong
        "{\"a\":\"\xED\xA0\x80\"}",      // surrogate
        "{\"a\":\"\xF4\x90\x80\x80\"}",  // past U+10FFFF
        "{\"a\":\"\xE4\xB8\"}",          // cut short
        R"({"a":1,"a":2})",
        "\xEF\xBB\xBF{}",  // the library skips a byte-order mark
        R"({"a":1} x)",
        R"({"a":1}{})",
        std::string("{\"a\":1}\0", 8),
        "/* c */ {}",
        "tru",
        "nul",
        std::string(100, '[') + std::string(100, ']'),
    };
    for (const auto& text : declined) {
        Json fast;
        EXPECT_FALSE(json_text::parse(text, fast)) << text;
    }
}

// Random texts from the tokens of JSON: the fast parser never accepts more, or otherwise, than the library.
TEST(JsonText, RandomTextsNeverDisagreeWithTheLibrary)
{
    // Bare quotes, a lone backslash and the lone lead byte C3 let the sequences form unfinished
    // strings and bad UTF-8, as well as valid texts.
    const std::vector<std::string> tokens = {"{",     "}",     "[",       "]",     ",",     ":",
                                             "\"a\"", "\"b\"", "\"\\n\"", "0",     "-",     "12",
                                             "-3",    "1.5",   "true",    "null",  " ",     "\"\xC3\xA9\"",
                                             "\"",    "\\",    "\xC3",    "false", "\"k\":"};
    // A fixed seed, and remainders instead of a standard distribution, whose results differ
    // between libraries, give the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    Json reused;
    int accepted = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += tokens[random() % tokens.size()];
        Json fast;
        if (json_text::parse(text, fast))
            ++accepted;
        expectParseAgrees(text, reused);
    }
    EXPECT_GT(accepted, 100);  // the property was tried on accepted texts, not only on refused ones
}

Json sampleReply()
{
    Json reply = Json::object();
    reply["ack"] = "1";
    reply["err"] = 0;
    reply["msg"] = "完成";
    reply["retval"] = true;
    reply["tlvs"] =
        Json::array({Json{{"type", 3u}, {"data", Json::array({Json{{"flag", {{"tnf", 1u}, {"il", false}}}}})}},
                     Json{{"type", 254u}, {"data", ""}}});
    reply["empty"] = Json::object();
    reply["none"] = Json::array();
    // The integers include both 64-bit extremes. The lowest is written as a subtraction because
    // 9223372036854775808 does not fit a signed literal. For -0.0 and 3.0 the writer must keep the
    // sign and the ".0".
    reply["numbers"] = {-1, 0, 18446744073709551615u, -9223372036854775807 - 1, 0.5, 1e100, -0.0, 3.0};
    reply["escapes"] = std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f end");
    // The length of 3 keeps the zero byte and the "b" after it.
    reply["nul"] = std::string("a\0b", 3);
    reply["utf8"] = "ü € 𝄞";
    reply["null"] = nullptr;
    return reply;
}

TEST(JsonText, DumpsTheLibrarysPrettyForm)
{
    const std::vector<Json> values = {sampleReply(),
                                      Json::object(),
                                      Json::array(),
                                      Json("x"),
                                      Json(5),
                                      Json(nullptr),
                                      Json::array({Json::array({Json::object()})})};
    for (const auto& value : values) {
        std::string fast;
        ASSERT_TRUE(json_text::dump(value, fast));
        EXPECT_EQ(fast, libraryDump(value));
    }
}

// One buffer for every reply, as a session keeps it: a large reply, then small ones.
TEST(JsonText, DumpsIntoAReusedBuffer)
{
    // The old content must be replaced, not appended to, and the 100000-character reply must leave
    // no tail behind the shorter ones.
    std::string text = "stale";
    const Json large = {{"data", std::string(100000, 'A')}, {"list", Json::array({1, 2, 3})}};
    for (const Json& value : {large, Json{{"err", 0}}, sampleReply(), Json::object()}) {
        ASSERT_TRUE(dumpJson(value, text));
        EXPECT_EQ(text, libraryDump(value));
    }
}

TEST(JsonText, DeclinesWhatTheLibraryRefusesToDump)
{
    // In order: a byte that never occurs in UTF-8, a sequence cut short, the encoded surrogate
    // U+DFFF and an overlong form. Each is tried as a value and as a key, since both are written
    // as strings.
    for (const std::string bad : {"\xFF", "ok \xC3", "\xED\xBF\xBF", "\xF0\x80\x80\x80"}) {
        std::string fast;
        EXPECT_FALSE(json_text::dump(Json{{"msg", bad}}, fast));
        EXPECT_FALSE(json_text::dump(Json{{bad, 1}}, fast));
    }
    std::string fast;
    EXPECT_FALSE(json_text::dump(Json::binary({1, 2}), fast));
}

// Through the envelope: the fast path and the library's fall-back give one behaviour.
TEST(JsonText, EnvelopeKeepsTheLibrarysResultsAndErrors)
{
    Json request;
    ASSERT_TRUE(parseJson(R"({"ack":"1","x":1.25,"u":"\u00e9"})", request));
    EXPECT_EQ(request["x"].get<double>(), 1.25);
    EXPECT_EQ(request["u"].get<std::string>(), "é");
    std::string error;
    EXPECT_FALSE(parseJson(R"({"a":1,})", request, &error));
    // The message must be the library's own, which means a declined text is parsed again with
    // error reporting.
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;

    std::string text;
    EXPECT_TRUE(dumpJson(sampleReply(), text));
    EXPECT_EQ(text, libraryDump(sampleReply()));
    // The buffer still holds the sample reply, so a failed dump must clear it, or the caller could
    // send the previous answer again.
    EXPECT_FALSE(dumpJson(Json{{"msg", "\xFF"}}, text));
    EXPECT_TRUE(text.empty());
}

}  // namespace
