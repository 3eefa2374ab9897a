// Cross-checks the NDEF codec against an independent implementation (the npm "ndef" package, driven
// by tests/node/ndef_reference.js). A missing node or package fails these tests.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "codec/ndef.hpp"
#include "codec/ndef_uri.hpp"
#include "protocol/envelope.hpp"
#include "tlv/ndef_json.hpp"

namespace {

// exitCode stays -1 when the pipe or fork fails, and is -1 too when the child was ended by a
// signal, so a check for 0 covers these cases.
struct Outcome {
    int exitCode = -1;
    std::string out;
};

// Runs the reference script with the arguments, without a shell, and collects its standard output.
Outcome runReference(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {VORODOR_NODE_EXECUTABLE, VORODOR_NDEF_REFERENCE_SCRIPT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // Taken after the last insert, since growing argv could move the strings these pointers refer
    // to. argv has to live until execvp.
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        // Standard error is left shared with the test, so messages from the script show up in the
        // test output.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp(cargv[0], cargv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice. 127 is the shell's code for a command that could not
        // be run.
        _exit(127);
    }
    // While the parent held this write end open, read could not report end of file after the child
    // exits.
    close(fds[1]);
    Outcome result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char chunk[4096];
    for (;;) {
        // Worked out again on each pass, so the 30 seconds cover the whole output and a slow
        // trickle cannot extend them.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // A timeout and a poll error end the same way: the child is killed, waitpid below reaps
        // it, and exitCode becomes -1.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        result.out.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string referenceEncode(const Json& description)
{
    // The JSON travels as a single argument, and with no shell in between its quotes and spaces
    // need no escaping.
    const Outcome o = runReference({"encode", description.dump()});
    EXPECT_EQ(o.exitCode, 0) << "reference encoder failed (is node installed and `npm ci` run in tests/node?)";
    return o.out;
}

Json referenceDecode(const std::string& hex)
{
    const Outcome o = runReference({"decode", hex});
    EXPECT_EQ(o.exitCode, 0) << "reference decoder failed (is node installed and `npm ci` run in tests/node?)";
    // With exceptions turned off, bad output gives a discarded value. It fails the caller's
    // comparison or is_array check instead of throwing.
    return Json::parse(o.out, nullptr, false);
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    Dovrel::BindBuf buf(out);
    EXPECT_TRUE(Dovrel::hexToBuf(hex, buf)) << hex;
    return out;
}

// The record JSON this codec must produce for a description, written out from the NDEF rules.
Json expectedRecords(const Json& descriptions)
{
    Json records = Json::array();
    // The first record gets mb and the last me, so a lone record has both. sr can be fixed at true
    // because the payloads in kMessages are shorter than 256 bytes.
    for (size_t i = 0; i < descriptions.size(); ++i) {
        const Json& d = descriptions[i];
        Json r = {{"flag",
                   {{"tnf", 1u},
                    {"mb", i == 0},
                    {"me", i + 1 == descriptions.size()},
                    {"sr", true},
                    {"il", false},
                    {"cf", false}}},
                  {"id", ""}};
        const std::string kind = d["kind"];
        if (kind == "uri") {
            r["type"] = "55";
            r["dataType"] = 3u;
            r["data"] = d["uri"];
        } else if (kind == "text") {
            r["type"] = "54";
            r["dataType"] = 4u;
            r["data"] = {{"lang", d["lang"]}, {"text", d["text"]}, {"utf16", d["utf16"]}};
        } else {
            r["type"] = "5370";
            r["dataType"] = 5u;
            // The inner message is counted from its own start, so its mb and me do not depend on
            // where the Smart Poster stands.
            r["data"] = expectedRecords(d["records"]);
        }
        records.push_back(std::move(r));
    }
    return records;
}

// Descriptions in the form the reference script takes and gives back. A new entry needs payloads
// below 256 bytes, inside and including a Smart Poster, to match the sr that expectedRecords
// writes.
const char* const kMessages[] = {
    R"([{"kind":"uri","uri":"https://www.example.com/path?q=1"}])",
    R"([{"kind":"uri","uri":"http://example.com"}])",
    R"([{"kind":"uri","uri":"tel:+4912345"}])",
    R"([{"kind":"uri","uri":"mailto:someone@example.org"}])",
    R"([{"kind":"uri","uri":"file:///tmp/a%20b"}])",
    R"([{"kind":"uri","uri":"custom-scheme:thing"}])",
    R"([{"kind":"text","lang":"en","text":"hello","utf16":false}])",
    R"([{"kind":"text","lang":"de-DE","text":"Grüße €","utf16":false}])",
    R"([{"kind":"text","lang":"ja","text":"こんにちは😀","utf16":true}])",
    R"([{"kind":"text","lang":"en","text":"","utf16":true}])",
    R"([{"kind":"sp","records":[{"kind":"uri","uri":"https://www.example.org/"},
        {"kind":"text","lang":"en","text":"Example","utf16":false},
        {"kind":"text","lang":"fr","text":"Exemple élégant","utf16":true}]}])",
    R"([{"kind":"uri","uri":"sip:alice@example.net"},{"kind":"text","lang":"en","text":"two","utf16":false},
        {"kind":"sp","records":[{"kind":"uri","uri":"tel:1"}]}])",
};

TEST(NdefReference, BytesAgreeBothWays)
{
    for (const char* text : kMessages) {
        const Json description = Json::parse(text);
        const Json expected = expectedRecords(description);
        const std::string referenceHex = referenceEncode(description);
        ASSERT_FALSE(referenceHex.empty()) << text;

        // The reference's bytes decode to the expected records.
        std::vector<Dovrel::NdefRecord> records;
        EXPECT_TRUE(Dovrel::parseNdef(fromHex(referenceHex), records, true)) << text;
        EXPECT_EQ(Dovrel::ndefToJson(records, true), expected) << text;

        // The expected records encode to the reference's bytes, which the reference reads back.
        Dovrel::StdBuf out;
        // Starts from the hand-built records and not from the decoded ones, so a mistake made
        // alike in decoding and encoding cannot cancel out.
        ASSERT_EQ(Dovrel::ndefFromJson(expected, out), 0) << text;
        std::string ourHex;
        Dovrel::bufToHex(out.data(), out.size(), ourHex, true);
        EXPECT_EQ(ourHex, referenceHex) << text;
        EXPECT_EQ(referenceDecode(ourHex), description) << text;
    }
}

TEST(NdefReference, UriPrefixTableMatches)
{
    // The reference names the prefix of every identifier code; decode and encode must agree with it.
    std::vector<std::string> prefixes;
    for (unsigned code = 0; code <= 0x23; ++code) {
        char record[16];
        // A short URI record with a two-byte payload, the code and "x" (78). Code 05, for example,
        // gives D10102550578. The 12 characters and the terminator fit in 16 bytes.
        std::snprintf(record, sizeof record, "D1010255%02X78", code);
        const Json decoded = referenceDecode(record);
        ASSERT_TRUE(decoded.is_array() && decoded.size() == 1) << code;
        const std::string uri = decoded[0]["uri"];
        ASSERT_FALSE(uri.empty()) << code;
        ASSERT_EQ(uri.back(), 'x') << code;
        // Removing the "x" leaves the bare prefix, stored at the index of its code. An "x" is
        // needed because code 0 adds no prefix and the URI would otherwise be empty.
        prefixes.push_back(uri.substr(0, uri.size() - 1));

        std::string ours;
        // Building the first byte as a counted string keeps code 0, which would end a C string.
        EXPECT_TRUE(Dovrel::decodeUriPayload(std::string(1, static_cast<char>(code)) + "x", ours)) << code;
        EXPECT_EQ(ours, uri) << code;
    }
    EXPECT_EQ(prefixes.size(), 36u);
    for (unsigned code = 1; code < prefixes.size(); ++code) {
        const std::string uri = prefixes[code] + "rest";
        unsigned first = 0;
        // Finds the lowest code whose prefix starts the URI, with 0 meaning none so far. That need
        // not be the code under test: a URI starting with "urn:epc:id:" already matches "urn:" at
        // 13 hex.
        for (unsigned c = 1; c < prefixes.size() && first == 0; ++c)
            first = uri.rfind(prefixes[c], 0) == 0 ? c : 0;
        const std::string payload = Dovrel::encodeUriPayload(uri);
        ASSERT_FALSE(payload.empty());
        EXPECT_EQ(static_cast<unsigned char>(payload[0]), first) << uri;
        // Whichever code was chosen, its prefix and the remaining payload must give back the whole
        // URI.
        EXPECT_EQ(prefixes[first] + payload.substr(1), uri);
    }
}

}  // namespace
