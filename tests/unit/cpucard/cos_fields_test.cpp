// The FCI a SELECT answers, as the reply shows it, and the protection bytes of CREATE EF.
#include <gtest/gtest.h>

#include <vector>

#include "cpucard/cos_fm2.hpp"
#include "cpucard/fci.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Dovrel::cos_7816::Fci;

Fci parse(const Bytes& data)
{
    Fci fci;
    fci.hasSfi = true;  // every parse starts from nothing
    Dovrel::cos_7816::parseFci(data.data(), static_cast<std::uint32_t>(data.size()), fci);
    return fci;
}

TEST(Fci, NameTemplateAndItsElements)
{
    const Fci full = parse({0x6F, 0x1B, 0x84, 0x03, 'A',  'B',  'C',  0xA5, 0x14, 0x88, 0x01, 0x15, 0x50, 0x02, 'x',
                            'y',  0x9F, 0x08, 0x01, 0x02, 0xBF, 0x0C, 0x03, 0x0A, 0x0B, 0x0C, 0x9F, 0x0C, 0x00});
    EXPECT_TRUE(full.hasDfName);
    EXPECT_EQ(Bytes(full.dfName.begin(), full.dfName.begin() + full.dfNameLength), (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(full.proprietaryLength, 0x14);
    EXPECT_TRUE(full.hasSfi);
    EXPECT_EQ(full.sfi, 0x15);
    EXPECT_TRUE(full.hasVersion);
    EXPECT_EQ(full.version, 0x02);
    // The last of the two issuer-data elements wins; an empty one is still there.
    EXPECT_TRUE(full.hasIssuerData);
    EXPECT_EQ(full.issuerDataLength, 0);

    const Fci unknownFirst = parse({0x6F, 0x07, 0x50, 0x01, 'x', 0x84, 0x02, 'A', 'B'});
    EXPECT_FALSE(unknownFirst.hasDfName);

    const Fci notFci = parse({0x84, 0x02, 'A', 'B'});
    EXPECT_FALSE(notFci.hasDfName || notFci.hasSfi || notFci.hasProprietary);

    // An element that overruns the template ends the scan; what came before stays.
    const Fci overrun = parse({0x6F, 0x08, 0xA5, 0x06, 0x88, 0x01, 0x07, 0x9F, 0x08, 0x05});
    EXPECT_TRUE(overrun.hasSfi);
    EXPECT_FALSE(overrun.hasVersion);

    const Fci longName = parse({0x6F, 0x14, 0x84, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    EXPECT_EQ(longName.dfNameLength, 16);
}

TEST(CreateEf, ProtectionBytes)
{
    struct Case {
        bool macRead;
        std::uint8_t readKey;
        std::uint8_t writeKey;
        std::uint8_t p10;
        std::uint8_t p11;
    } cases[] = {
        {false, 0, 0, 0xFF, 0xFF},      {false, 5, 2, 0xFF, 0xFD},
        {true, 1, 2, 0xFF, 0x79},       {true, 9, 10, 0xFF, 0x79},  // ids of 8 and above keep their low two bits
        {true, 5, 2, 0x7A, 0xFD},                                   // an id of 4..7 needs its own byte
        {true, 0x11, 0x32, 0xFF, 0x79},                             // only the low nibble counts
    };
    for (const Case& c : cases) {
        Dovrel::EfProtection protection;
        protection.macRead = c.macRead;
        protection.readKey = c.readKey;
        protection.writeKey = c.writeKey;
        std::uint8_t p10 = 0;
        std::uint8_t p11 = 0;
        Dovrel::CosFm2::protectionBytes(protection, p10, p11);
        EXPECT_EQ(p10, c.p10) << int(c.readKey) << "/" << int(c.writeKey);
        EXPECT_EQ(p11, c.p11) << int(c.readKey) << "/" << int(c.writeKey);
    }
}

}  // namespace
