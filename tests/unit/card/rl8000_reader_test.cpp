// The reader of device type 255 through the RFID library: opening by the connection string, the
// identity probe and version text, beep, RF reset and closing.
#include "tests/unit/card/rfid_fixture.hpp"

#include <algorithm>

namespace {

using rfid_test::OnRl8000;

constexpr const char* kEmptyField = R"({"cards":[]})";

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(OnRl8000, OpensWithTheConnectionStringAndRunsBothProtocols)
{
    open(kEmptyField);
    EXPECT_EQ(reader->rfMode, 5);
    EXPECT_TRUE(reader->setRfType(1, false));
    EXPECT_TRUE(reader->setRfType(4, false));
    EXPECT_FALSE(reader->setRfType(2, true));

    std::string version;
    EXPECT_TRUE(reader->readVersion(version));
    EXPECT_EQ(version, "RL8000 V3.2.1 SN:RL8K0001");
    EXPECT_TRUE(reader->beep(50));
    EXPECT_TRUE(reader->resetRf());
    EXPECT_FALSE(reader->setLeds(1, 1));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "RDR_GetReaderInfor type=0 -> 0",
                           "RDR_SetOutput output=1 mode=1 frequency=0 active=150 inactive=0 -> 0",
                           "RDR_ResetRF -> 0",
                       }));

    // Opening again keeps the reader the library gave (it opens a reader only once) and probes it.
    clearCalls();
    EXPECT_TRUE(reader->openWithProbe(false));
    EXPECT_EQ(calls(), std::vector<std::string>{"RDR_GetReaderInfor type=0 -> 0"});
    reader->close();
    EXPECT_EQ(reader->rfMode, 0);
    EXPECT_TRUE(contains(calls(), "RDR_Close -> 0"));
    EXPECT_FALSE(reader->readVersion(version));
    EXPECT_FALSE(reader->beep(50));
}

TEST_F(OnRl8000, AChangedConnectionStringOpensOnlyTheReaderItNames)
{
    open(kEmptyField);
    reader->close();
    ASSERT_TRUE(reader->setPort(255, "RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0002"));
    EXPECT_FALSE(reader->openWithProbe(true));
    ASSERT_TRUE(reader->setPort(255, "RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0001"));
    EXPECT_TRUE(reader->openWithProbe(false));
    EXPECT_TRUE(contains(calls(), "RDR_Open RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0001 -> 0"));

    // Text that is not UTF-8 never reaches the library.
    reader->close();
    clearCalls();
    ASSERT_TRUE(reader->setPort(255, "RDType=RL8000;SerNum=\xff"));
    EXPECT_FALSE(reader->openWithProbe(false));
    EXPECT_TRUE(calls().empty());
}

TEST_F(OnRl8000, LeavingTheTypeClosesTheReaderForTheNextOne)
{
    open(kEmptyField);
    RfReader second;
    ASSERT_TRUE(second.createDriver(255));
    // The library opens one reader at a time.
    EXPECT_FALSE(second.openWithProbe(false));
    ASSERT_TRUE(reader->createDriver(4));
    EXPECT_TRUE(contains(calls(), "RDR_Close -> 0"));
    EXPECT_TRUE(second.openWithProbe(false));
}

}  // namespace
