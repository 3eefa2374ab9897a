/*
 * Checks which names a certificate is to carry for a given host setting, and which settings are
 * refused. The first test feeds usable hosts and looks at the list's length, its first name and
 * its last, because a new host is added at the end. The second feeds malformed hosts and expects
 * an error that quotes them.
 */
#include "host/cert/served_names.hpp"

#include <gtest/gtest.h>

namespace {

using Kind = cert::ServedName::Kind;

}  // namespace

TEST(ServedNames, LoopbackNamesThenSrvHost)
{
    struct Case {
        const char* srvHost;
        std::size_t count;
        Kind lastKind;
        std::vector<std::uint8_t> lastAddress;
    };
    const std::vector<Case> cases = {
        {"", 3, Kind::Ip, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"cards.local", 4, Kind::Dns, {}},
        {"desk-7", 4, Kind::Dns, {}},
        {"192.168.7.9", 4, Kind::Ip, {192, 168, 7, 9}},
        {"fe80::2", 4, Kind::Ip, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        // Already served: not named twice.
        {"127.0.0.1", 3, Kind::Ip, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"0:0::1", 3, Kind::Ip, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"LocalHost", 3, Kind::Ip, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<cert::ServedName> names;
        std::string error;
        ASSERT_TRUE(cert::servedNames(c.srvHost, names, error)) << c.srvHost << ": " << error;
        // An empty host gives three names, ending in ::1. cards.local makes four, while 0:0::1 has
        // the same sixteen bytes as ::1 and LocalHost differs from localhost in case alone, so
        // both leave three.
        EXPECT_EQ(names.size(), c.count) << c.srvHost;
        EXPECT_EQ(names[0].text, "localhost");
        EXPECT_EQ(names.back().kind, c.lastKind) << c.srvHost;
        EXPECT_EQ(names.back().address, c.lastAddress) << c.srvHost;
    }
}

TEST(ServedNames, RefusesWhatNoCertificateCanName)
{
    // A DNS label holds at most 63 characters, so 64 is the shortest length that is too long.
    const std::string longLabel(64, 'a');
    for (const std::string& bad :
         std::vector<std::string>{"cards local", "-cards.local", "cards-.local", "cards..local", "cards.local.",
                                  "1.2.3", "1.2.3.4.5", "*.local", "cards_local", "::1%lo", longLabel + ".local"}) {
        std::vector<cert::ServedName> names;
        std::string error;
        EXPECT_FALSE(cert::servedNames(bad, names, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}
