// Block ranges with each strategy (the `mode` of codes 505 and 506) on the RL8000's tag models.
#include "card/block_range.hpp"
#include "card/rf_iso15693.hpp"
#include "tests/unit/card/rfid_fixture.hpp"

namespace {

using rfid_test::bytes;
using rfid_test::hexOf;
using rfid_test::OnRl8000;
namespace result = Dovrel::iso15693;

// An ISO 15693 tag of 8 blocks, and an SLI tag, which has no WRITE MULTIPLE BLOCKS.
constexpr const char* kTags = R"({"cards":[
  {"type":"iso15693","uid":"E007000012345678","blockCount":8,
   "blocks":"0001020310111213202122233031323340414243505152536061626370717273"},
  {"type":"icodesli","uid":"E01D000000000001","present":false}]})";

class BlockRanges : public OnRl8000 {
protected:
    void SetUp() override
    {
        OnRl8000::SetUp();
        open(kTags);
        tag = std::make_unique<RfIso15693>(reader);
    }

    std::string read(int mode, std::uint8_t first, std::uint16_t count, std::uint8_t expected)
    {
        Dovrel::StdBuf data;
        EXPECT_EQ(readBlockRange(*tag, mode, false, first, count, data), expected) << "mode " << mode;
        return hexOf(data);
    }

    std::uint8_t write(int mode, std::uint8_t first, std::uint16_t count, const std::string& data)
    {
        const rfid_test::Bytes b = bytes(data);
        return writeBlockRange(*tag, mode, first, count, b.data(), static_cast<std::uint32_t>(b.size()));
    }

    std::unique_ptr<RfIso15693> tag;
};

TEST_F(BlockRanges, ReadsWithEachStrategy)
{
    const std::string blocks123 = "101112132021222330313233";
    EXPECT_EQ(read(0, 1, 3, result::kOk), blocks123);
    EXPECT_EQ(read(1, 1, 3, result::kOk), blocks123);
    EXPECT_EQ(read(2, 1, 3, result::kOk), blocks123);
    EXPECT_EQ(read(3, 1, 3, result::kOk), blocks123);
    EXPECT_EQ(requests(), (std::vector<std::string>{"02230102", "022001", "022002", "022003", "02230102", "022001",
                                                    "022002", "022003"}));
}

TEST_F(BlockRanges, FailuresEndEachStrategyItsOwnWay)
{
    // Past the end of the tag: block 8 does not exist.
    EXPECT_EQ(read(0, 6, 3, 0x10), "");
    clearCalls();
    // Multiple first, then single reads up to the missing block, whose error ends the range.
    EXPECT_EQ(read(2, 6, 3, 0x10), "6061626370717273");
    EXPECT_EQ(requests(), (std::vector<std::string>{"02230602", "022006", "022007", "022008"}));
    clearCalls();
    // Single reads, then one multiple read of the whole range: its answer alone is the result, without
    // the blocks the single reads had brought.
    EXPECT_EQ(read(3, 6, 3, 0x10), "");
    EXPECT_EQ(requests(), (std::vector<std::string>{"022006", "022007", "022008", "02230602"}));

    clearCalls();
    EXPECT_EQ(read(1, 0, 0, result::kBadParameter), "");
    EXPECT_EQ(read(0, 0, 257, result::kBadParameter), "");
    EXPECT_EQ(write(1, 0, 0, "00"), result::kBadParameter);
    EXPECT_TRUE(calls().empty());
}

TEST_F(BlockRanges, WritesWithEachStrategy)
{
    // Single blocks need a multiple of the count.
    EXPECT_EQ(write(1, 2, 3, "AABBCCDDEEFF0011"), result::kBadParameter);
    EXPECT_TRUE(requests().empty());
    // Six bytes make blocks of 3, which a tag of 4-byte blocks does not recognise (its error 02).
    EXPECT_EQ(write(1, 2, 2, "AABBCCDDEEFF"), 0x02);
    EXPECT_EQ(write(1, 2, 2, "A0A1A2A3B0B1B2B3"), result::kOk);
    EXPECT_EQ(write(0, 4, 2, "C0C1C2C3D0D1D2D3"), result::kOk);
    EXPECT_EQ(requests(), (std::vector<std::string>{"022102AABBCC", "022102A0A1A2A3", "022103B0B1B2B3",
                                                    "02240401C0C1C2C3D0D1D2D3"}));
    EXPECT_EQ(read(0, 2, 4, result::kOk), "A0A1A2A3B0B1B2B3C0C1C2C3D0D1D2D3");

    // The SLI tag has no multiple write: mode 2 goes on with single blocks, mode 0 stops there.
    control("remove 0");
    control("place 1");
    EXPECT_EQ(write(0, 0, 2, "0102030405060708"), 0x01);
    EXPECT_EQ(write(2, 0, 2, "0102030405060708"), result::kOk);
    // The multiple write's error stands when the data do not split into the blocks.
    EXPECT_EQ(write(2, 0, 3, "0102030405060708"), 0x01);
    EXPECT_EQ(read(1, 0, 2, result::kOk), "0102030405060708");
}

}  // namespace
