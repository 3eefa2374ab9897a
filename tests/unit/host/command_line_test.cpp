/*
 * Checks the two steps that turn argv into options: commandArguments drops the program name and
 * unpacks a start URL into separate words, then parseOptions fills a CommandLine from those words
 * and returns 0 on success. The parse helper runs both and keeps the intermediate words, so a test
 * can check either step. Port text is converted to a number separately, by portFromOption.
 */
#include "host/command_line.hpp"

#include <gtest/gtest.h>

#include "host/message_printer.hpp"

namespace {

struct Parsed {
    bool url = false;
    int rc = 0;
    CommandLine options;
    std::vector<std::string> args;
};

// Takes the vector by value so that it can put a program name in front, as argv[0] is expected to
// be. suppressMessages is shared by the whole process, so it's switched off again right after the
// parse.
Parsed parse(std::vector<const char*> argv)
{
    argv.insert(argv.begin(), "/usr/bin/vorodor");
    Parsed p;
    p.args = commandArguments(static_cast<int>(argv.size()), argv.data(), p.url);
    processFlags().suppressMessages = true;  // keep parse errors off the test output
    p.rc = parseOptions(p.args, p.options);
    processFlags().suppressMessages = false;
    return p;
}

}  // namespace

TEST(CommandLine, ShortAndLongSpellings)
{
    const std::vector<std::vector<const char*>> forms = {{"-p", "3081", "-s", "stop"},
                                                         {"--port=3081", "--signal=stop"},
                                                         {"--port", "3081", "--signal", "stop"},
                                                         {"-p3081", "-sstop"}};
    for (const auto& form : forms) {
        const Parsed p = parse(form);
        EXPECT_EQ(p.rc, 0);
        EXPECT_EQ(p.options.port.value_or(""), "3081");
        EXPECT_EQ(p.options.signal.value_or(""), "stop");
        EXPECT_FALSE(p.url);
    }
}

TEST(CommandLine, UrlScheme)
{
    struct Case {
        const char* arg;
        bool url;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"\"vorodor://start/?\"", true, {}},
        {"vorodor://start/?", true, {}},
        {"vorodor://start/?-p&4000&&-s&status\"", true, {"-p", "4000", "-s", "status"}},
        {"junk\"vorodor://start/?--port=5", true, {"--port=5"}},
        {"vorodor://start", false, {"vorodor://start"}},
        {"vorodor://stop/?-v", false, {"vorodor://stop/?-v"}},
    };
    for (const auto& c : cases) {
        const Parsed p = parse({c.arg});
        EXPECT_EQ(p.url, c.url) << c.arg;
        EXPECT_EQ(p.args, c.args) << c.arg;
    }
    // Two words: not a URL, both parsed as ordinary arguments.
    const Parsed two = parse({"vorodor://start/?-v", "-h"});
    EXPECT_FALSE(two.url);
    EXPECT_TRUE(two.options.help);
    EXPECT_FALSE(two.options.version);
}

TEST(CommandLine, Errors)
{
    EXPECT_NE(parse({"-x"}).rc, 0);
    EXPECT_NE(parse({"--nope"}).rc, 0);
    // -p and --signal need a value, and here nothing follows them.
    EXPECT_NE(parse({"-p"}).rc, 0);
    EXPECT_NE(parse({"--signal"}).rc, 0);
}

TEST(CommandLine, PortValueIsReadLikeAtoi)
{
    EXPECT_EQ(portFromOption("3081"), 3081);
    EXPECT_EQ(portFromOption("3081abc"), 3081);
    EXPECT_EQ(portFromOption("abc"), 0);
    // Digits are read up to the first other character, and no digits give 0. Negative numbers come
    // back as they are, so any range check is up to the caller.
    EXPECT_EQ(portFromOption("-5"), -5);
}

TEST(CommandLine, CertificateOptionsHaveLongNamesOnly)
{
    const Parsed p = parse({"--make-cert", "-s", "restart"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_TRUE(p.options.makeCert);
    EXPECT_FALSE(p.options.removeCert);
    EXPECT_EQ(p.options.signal.value_or(""), "restart");
    EXPECT_TRUE(parse({"--remove-cert"}).options.removeCert);
    // The certificate options are plain switches, and giving one a value is an error.
    EXPECT_NE(parse({"--make-cert=yes"}).rc, 0);
    const std::string table = optionTable();
    // Only two spaces may stand between the line start and the long name, which proves that the
    // table lists no short letter for it.
    EXPECT_NE(table.find("\n  --make-cert  "), std::string::npos) << table;
    EXPECT_NE(table.find("\n  --remove-cert  "), std::string::npos) << table;
}
