// The rules that decide which requests the server serves: origins, Host names, deadlines.
#include <gtest/gtest.h>

#include "server/connection_deadlines.hpp"
#include "server/loopback_host.hpp"
#include "server/origin_policy.hpp"

TEST(OriginPolicy, ListedOriginsOnly)
{
    // The list mixes blanks, a trailing slash, an empty entry and capitals. Parsing trims, drops
    // and lowercases these, keeping the order, so that later comparisons can be exact.
    const OriginPolicy policy(" https://pages.example, http://localhost:8080/ ,,HTTPS://Shop.Example:8443");
    EXPECT_EQ(policy.origins(), (std::vector<std::string>{"https://pages.example", "http://localhost:8080",
                                                          "https://shop.example:8443"}));
    for (const char* allowed :
         {"https://pages.example", "https://PAGES.example", "http://localhost:8080", "https://shop.example:8443"})
        EXPECT_TRUE(policy.allows(allowed)) << allowed;
    // Scheme, host and port must all match: another scheme, port 444, a longer host name or a
    // missing port is enough to be refused.
    for (const char* refused : {"null", "", "http://pages.example", "https://pages.example:444",
                                "https://pages.example.evil", "http://localhost", "https://shop.example"})
        EXPECT_FALSE(policy.allows(refused)) << refused;
}

TEST(OriginPolicy, EmptyListAllowsEveryOrigin)
{
    // Blanks and commas alone yield no entry, which counts as an empty list.
    for (const char* list : {"", "  ", ", ,"}) {
        OriginPolicy policy(list);
        policy.add("http://127.0.0.1:3080");  // an addition does not close an open list
        EXPECT_TRUE(policy.allowsEveryOrigin());
        // Browsers send "null" for opaque origins such as sandboxed frames; a non-empty list
        // refuses it.
        EXPECT_TRUE(policy.allows("null"));
    }
}

TEST(OriginPolicy, AddedOriginJoinsTheList)
{
    OriginPolicy policy("https://pages.example");
    // An added origin is normalised like a listed one, otherwise the lowercase form below would
    // not match.
    policy.add("HTTP://LocalHost:3080/");
    EXPECT_TRUE(policy.allows("http://localhost:3080"));
    EXPECT_FALSE(policy.allows("http://localhost:3081"));
}

TEST(LoopbackHost, NamesThisMachine)
{
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "[::1]"})
        EXPECT_TRUE(namesLoopback(host)) << host;
    // A loopback name or address as a mere prefix does not count, nor do the unspecified
    // addresses. IPv6 needs its brackets, as in a Host header, and IPv4 must not have them.
    for (const char* host : {"", "rebind.example", "localhost.example", "10.0.0.1", "0.0.0.0", "[::]", "::1",
                             "[127.0.0.1]", "127.0.0.1.example", "[::ffff:10.0.0.1]"})
        EXPECT_FALSE(namesLoopback(host)) << host;
}

TEST(LoopbackHost, ListeningAddress)
{
    EXPECT_TRUE(isLoopbackAddress("127.0.0.1"));
    // A listening address is written bare, so "::1" passes here while namesLoopback refuses it.
    EXPECT_TRUE(isLoopbackAddress("::1"));
    EXPECT_FALSE(isLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(isLoopbackAddress("192.168.1.2"));
    EXPECT_FALSE(isLoopbackAddress("localhost"));  // not an address: the bind fails anyway
}

TEST(ConnectionDeadlines, OverridesByName)
{
    ConnectionDeadlines deadlines;
    std::string error;
    // The empty entry between the two commas is skipped, not treated as an error.
    ASSERT_TRUE(applyDeadlineOverrides("login=500,head=300,,keepAlive=200,handshake=100,idle=900", deadlines, error));
    EXPECT_EQ(deadlines.login.count(), 500);
    EXPECT_EQ(deadlines.requestHead.count(), 300);
    EXPECT_EQ(deadlines.keepAliveIdle.count(), 200);
    EXPECT_EQ(deadlines.tlsHandshake.count(), 100);
    EXPECT_EQ(deadlines.webSocketIdle.count(), 900);
}

TEST(ConnectionDeadlines, MalformedEntryStopsTheOverrides)
{
    // In turn: no equals sign, no value, zero, negative, a trailing unit and an unknown name.
    for (const char* bad : {"login", "login=", "login=0", "login=-5", "login=5s", "nap=100"}) {
        ConnectionDeadlines deadlines;
        std::string error;
        // For "head=7,login=0,idle=9", head becomes 7, login stops the parse and idle keeps its
        // default. A false result therefore leaves the deadlines partly changed.
        EXPECT_FALSE(applyDeadlineOverrides(std::string("head=7,") + bad + ",idle=9", deadlines, error)) << bad;
        // The error is the offending entry alone, not the whole list.
        EXPECT_EQ(error, bad);
        EXPECT_EQ(deadlines.requestHead.count(), 7);        // applied before it
        EXPECT_EQ(deadlines.webSocketIdle.count(), 20000);  // not after it
        EXPECT_EQ(deadlines.login.count(), 30000);
    }
}
