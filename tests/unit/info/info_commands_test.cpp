// The three information commands and the Linux sources on the machine the tests run on.
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "info/info_commands.hpp"
#include "platform/host_identity_sources.hpp"
#include "vorodor/version.hpp"

namespace {

// A file that cannot be opened or is empty gives an empty string rather than an error, so an
// adapter lacking one of the sysfs attributes read below simply fails the comparison. getline also
// drops the newline that ends a sysfs value.
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The type is tested first because get<std::string>() throws on a non-string; a missing field,
// read as null, then fails the expectation instead of ending the test with an exception.
// Upper-case digits are refused.
bool isLowerHex(const Json& value, std::size_t digits)
{
    if (!value.is_string())
        return false;
    const auto text = value.get<std::string>();
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

TEST(InfoCommands, VersionReportsNumberTextAndBuild)
{
    Json reply;
    EXPECT_EQ(info::work(1, Json::object(), reply), HandlerResult::Reply);
    // Comparing the whole object also fails on an extra or a missing field.
    EXPECT_EQ(reply, (Json{{"ver", 210},
                           {"version", "vorodor Ver:2.1.0"},
                           {"build", vorodor::kBuildText},
                           {"err", 0},
                           {"msg", "完成"}}));
}

TEST(InfoCommands, HostIdentityIsStableLowerCaseHex)
{
    Json first, second;
    EXPECT_EQ(info::work(2, Json::object(), first), HandlerResult::Reply);
    EXPECT_EQ(info::work(2, Json::object(), second), HandlerResult::Reply);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first["err"], 0);
    EXPECT_EQ(first["msg"], "完成");
    // A SHA-256 digest is 32 bytes and an MD5 digest 16, at two hex digits each.
    EXPECT_TRUE(isLowerHex(first["sha256"], 64)) << first["sha256"];
    EXPECT_TRUE(isLowerHex(first["md5"], 32)) << first["md5"];
}

TEST(InfoCommands, InterfacesListLoopback)
{
    Json reply;
    EXPECT_EQ(info::work(3, Json::object(), reply), HandlerResult::Reply);
    EXPECT_EQ(reply["err"], 0);
    ASSERT_TRUE(reply["retval"].is_array());
    // The index is asked of the kernel instead of being assumed. The search below compares whole
    // objects, so an entry for lo with any other value or an additional field does not match.
    const Json loopback{{"idx", if_nametoindex("lo")},
                        {"name", "lo"},
                        {"mac", "00:00:00:00:00:00"},
                        {"ip", "127.0.0.1"},
                        {"mask", "255.0.0.0"}};
    EXPECT_NE(std::find(reply["retval"].begin(), reply["retval"].end(), loopback), reply["retval"].end())
        << reply["retval"].dump();
}

namespace {

std::string macText(const platform::MacAddress& mac)
{
    // Six digit pairs, five colons and the terminating NUL: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

}  // namespace

// Where the kernel says an Ethernet adapter's address was never changed (type 1, addr_assign_type 0),
// the permanent address is the current one.
TEST(SysfsSources, PermanentAddressOfRealAdapters)
{
    const platform::SysfsHostIdentitySources sources;
    EXPECT_FALSE(sources.permanentAddress("no-such-if9"));
    // IFNAMSIZ counts the terminating NUL, so a name with that many characters is one too long for
    // any interface.
    EXPECT_FALSE(sources.permanentAddress(std::string(IFNAMSIZ, 'x')));

    int checked = 0;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields the end iterator; the loop
    // then does not run and the test is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        const auto dir = entry.path();
        // Interfaces with no hardware behind them, such as lo, have no `device` entry.
        if (!std::filesystem::exists(dir / "device") || firstLine(dir / "type") != "1" ||
            firstLine(dir / "addr_assign_type") != "0")
            continue;
        const auto mac = sources.permanentAddress(dir.filename().string());
        // The assertion has to come before the dereference in the next line.
        ASSERT_TRUE(mac) << dir;
        EXPECT_EQ(macText(*mac), firstLine(dir / "address")) << dir;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no Ethernet adapter with its burnt-in address";
}

#if defined(__x86_64__) || defined(__i386__)
// The vendor string is EBX, EDX, ECX of leaf 0; the kernel reports the same one.
TEST(SysfsSources, CpuidVendorMatchesTheKernel)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, vendor;
    // The vendor is repeated for each processor; reading stops once the first has been found.
    while (std::getline(cpuinfo, line) && vendor.empty()) {
        // The name is followed by a tab, a colon and a blank, so the value begins two characters
        // after the start of ": ".
        if (line.rfind("vendor_id", 0) == 0)
            vendor = line.substr(line.find(": ") + 2);
    }
    if (vendor.empty())
        GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
    const auto words = platform::SysfsHostIdentitySources().cpuid();
    std::string fromCpuid;
    // The words are stored as EAX, EBX, ECX, EDX, hence the index order 1, 3, 2. Each holds four
    // characters, lowest byte first: 0x756E6547 gives "Genu".
    for (const std::uint32_t word : {words.leaf0[1], words.leaf0[3], words.leaf0[2]})
        for (int i = 0; i < 4; ++i)
            fromCpuid += static_cast<char>(word >> (8 * i));
    EXPECT_EQ(fromCpuid, vendor);
    // EAX of leaf 0 is the highest basic leaf the processor answers.
    EXPECT_GE(words.leaf0[0], 1u);
}
#endif
