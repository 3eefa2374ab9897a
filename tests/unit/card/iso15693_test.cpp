// ISO 15693 on the RL8000: the request frames of every addressing mode, the results decided from the
// answers, the library's inventory, and the refusals on readers that carry no ISO 15693.
#include "card/rf_iso15693.hpp"
#include "sim/usb/control.hpp"
#include "tests/unit/card/rfid_fixture.hpp"

namespace {

using rfid_test::bytes;
using rfid_test::hexOf;
using rfid_test::OnRl8000;
namespace result = Dovrel::iso15693;

// Tag 0 travels as 78 56 34 12 00 00 07 E0.
constexpr const char* kOneTag = R"({"cards":[
  {"type":"iso15693","uid":"E007000012345678","dsfid":5,"afi":18,"blockCount":8,"icReference":3,
   "blocks":"00112233445566778899AABBCCDDEEFF"}]})";
constexpr const char* kTagUid = "78563412000007E0";
constexpr const char* kTwoTags = R"({"cards":[
  {"type":"iso15693","uid":"E007000012345678","dsfid":5,"afi":18},
  {"type":"iso15693","uid":"E0070000ABCDEF01","dsfid":9,"afi":32}]})";

// The text must not decode to more bytes than the UID holds, since std::copy checks no bound; a
// shorter text leaves zeros at the end.
Dovrel::Iso15693Uid uidOf(const std::string& text)
{
    const rfid_test::Bytes b = bytes(text);
    Dovrel::Iso15693Uid uid{};
    std::copy(b.begin(), b.end(), uid.begin());
    return uid;
}

class Iso15693OnRl8000 : public OnRl8000 {
protected:
    // Has to run before a test touches tag, which is null until then and is built on the reader
    // that open() prepares.
    void openWith(const char* scenario)
    {
        open(scenario);
        tag = std::make_unique<RfIso15693>(reader);
    }
    std::unique_ptr<RfIso15693> tag;
};

TEST_F(Iso15693OnRl8000, EachModeSendsItsFlagsAndTheStoredUid)
{
    openWith(kOneTag);
    const auto uid = uidOf(kTagUid);
    Dovrel::StdBuf data;
    // Non-addressed, high data rate: the flags the adapter starts with.
    EXPECT_EQ(tag->readSingleBlock(false, 1, data), result::kOk);
    // Blocks hold 4 bytes, so block 1 is bytes 4 to 7 of the scenario's data.
    EXPECT_EQ(hexOf(data), "44556677");

    ASSERT_TRUE(tag->setMode(1, uid, true, false));
    data.clear();
    EXPECT_EQ(tag->readSingleBlock(false, 5, data), result::kOk);
    ASSERT_TRUE(tag->setMode(2, uid, false, true));
    EXPECT_EQ(tag->selectTag(uid), result::kOk);
    data.clear();
    EXPECT_EQ(tag->readSingleBlock(true, 0, data), result::kOk);
    // The security status byte comes first.
    EXPECT_EQ(hexOf(data), "0000112233");
    // The first byte adds up the flags: 02 high data rate, 01 two subcarriers, 10 selected, 20
    // addressed, 40 option. The last request's 51 is thus 40 + 10 + 01, and it needs no UID
    // because selectTag went before. The second byte is the command, 20 for a read and 25 for a
    // select.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"022001", "222078563412000007E005", "212578563412000007E0", "512000"}));
    EXPECT_FALSE(tag->setMode(3, uid, true, false));
}

TEST_F(Iso15693OnRl8000, StayQuietHasNoAnswerAndMakesTheTagHearOnlyAddressedRequests)
{
    openWith(kOneTag);
    const auto uid = uidOf(kTagUid);
    // Silence counts as success here. The request goes out addressed (flags 22) although the mode
    // is still non-addressed.
    EXPECT_EQ(tag->stayQuiet(uid), result::kOk);
    Dovrel::StdBuf data;
    EXPECT_EQ(tag->readSingleBlock(false, 0, data), result::kNoAnswer);
    EXPECT_TRUE(data.empty());
    // The quiet tag ignores non-addressed requests, so the reset reaches it only in addressed
    // mode.
    ASSERT_TRUE(tag->setMode(1, uid, true, false));
    EXPECT_EQ(tag->resetToReady(), result::kOk);
    ASSERT_TRUE(tag->setMode(0, uid, true, false));
    EXPECT_EQ(tag->readSingleBlock(false, 0, data), result::kOk);
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"220278563412000007E0", "022000", "222678563412000007E0", "022000"}));
}

TEST_F(Iso15693OnRl8000, InventoryRequestAndParametersOutOfRange)
{
    openWith(kOneTag);
    Dovrel::Iso15693Tag found;
    // An AFI of 256 lies outside the byte range and means no AFI: the request 26 01 00 has only
    // flags, command and a mask length of 0. With AFI 18 the flags gain 10, giving 36, and 12 (hex
    // for 18) follows the command.
    EXPECT_EQ(tag->inventoryOne(found, 256, 0, 0, false), result::kOk);
    EXPECT_EQ(hexOf(found.uid.data(), 8), "78563412000007E0");
    EXPECT_EQ(found.dsfid, 5);
    // With the AFI and an 8-bit mask: the tag of that AFI and UID byte answers; another AFI, nobody.
    EXPECT_EQ(tag->inventoryOne(found, 18, 0x78, 8, false), result::kOk);
    EXPECT_EQ(tag->inventoryOne(found, 32, 0, 0, false), result::kNoAnswer);
    EXPECT_EQ(requests(), (std::vector<std::string>{"260100", "3601120878", "36012000"}));

    clearCalls();
    // A mask of 65 bits is longer than the 64-bit UID.
    EXPECT_EQ(tag->inventoryOne(found, 256, 0, 65, false), result::kBadParameter);
    // 170 blocks of 4 bytes take 680 bytes, so 681 is one too many.
    const std::vector<std::uint8_t> tooMuch(681, 0);
    EXPECT_EQ(tag->writeMultipleBlocks(0, 170, tooMuch.data(), 681), result::kBadParameter);
    // Both refusals come before any call is made; the log was cleared just ahead of them.
    EXPECT_TRUE(calls().empty());
}

TEST_F(Iso15693OnRl8000, TheLibrarysInventoryGivesUidsMostSignificantByteFirst)
{
    openWith(kTwoTags);
    std::vector<Dovrel::Iso15693Tag> found;
    // The second argument limits the number of tags: 0 sets no limit and finds both, while 1
    // further down stops at one.
    ASSERT_EQ(tag->inventory(found, 0, 256, true), 2);
    std::vector<std::string> uids;
    for (const auto& t : found)
        uids.push_back(hexOf(t.uid.data(), 8) + "/" + std::to_string(t.dsfid));
    // Sorted because the order in which the tags are found is not part of the check.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"E007000012345678/5", "E0070000ABCDEF01/9"}));
    found.clear();
    EXPECT_EQ(tag->inventory(found, 1, 256, false), 1);
    found.clear();
    ASSERT_EQ(tag->inventory(found, 0, 32, false), 1);
    EXPECT_EQ(hexOf(found[0].uid.data(), 8), "E0070000ABCDEF01");
}

// The steps build on each other: block 2 is written before it is locked, and the AFI and DSFID set
// here come back in the system information. Plain numbers such as 0x10 are the tag's own error
// codes, passed through as the result.
TEST_F(Iso15693OnRl8000, ResultsComeFromTheAnswers)
{
    openWith(kOneTag);
    Dovrel::StdBuf data;
    // The tag has blocks 0 to 7, so block 8 is the first that does not exist.
    EXPECT_EQ(tag->readSingleBlock(false, 8, data), 0x10);
    const std::uint8_t block[] = {1, 2, 3, 4};
    EXPECT_EQ(tag->writeSingleBlock(2, block, 4), result::kOk);
    EXPECT_EQ(tag->writeSingleBlock(2, block, 3), 0x02);
    EXPECT_EQ(tag->lockBlock(2), result::kOk);
    EXPECT_EQ(tag->lockBlock(2), 0x11);
    EXPECT_EQ(tag->writeSingleBlock(2, block, 4), 0x12);
    EXPECT_EQ(tag->getBlockSecurityStatus(1, 3, data), result::kOk);
    // One status byte for each of blocks 1 to 3; only block 2 was locked above.
    EXPECT_EQ(hexOf(data), "000100");
    EXPECT_EQ(tag->writeAfi(0x33), result::kOk);
    EXPECT_EQ(tag->lockAfi(), result::kOk);
    EXPECT_EQ(tag->writeAfi(0x34), 0x12);
    EXPECT_EQ(tag->writeDsfid(0x44), result::kOk);
    EXPECT_EQ(tag->lockDsfid(), result::kOk);
    EXPECT_EQ(tag->lockDsfid(), 0x11);

    Dovrel::Iso15693SystemInfo info{};
    ASSERT_EQ(tag->getSystemInfo(info), result::kOk);
    // 0F says that all four optional fields follow the UID: DSFID 44, AFI 33 (the refused 34 left
    // no trace), 07 and 03 for 8 blocks of 4 bytes, each stored less one, and IC reference 03.
    EXPECT_EQ(hexOf(info.data(), info.size()), "0F78563412000007E04433070303");

    // A buffer that cannot take the block refuses it.
    std::array<std::uint8_t, 2> small{};
    Dovrel::BindBuf tight(small.data(), 2);
    EXPECT_EQ(tag->readSingleBlock(false, 0, tight), result::kRefused);
    control("remove 0");
    // Unlike stayQuiet, a reset expects an answer, so a missing tag shows.
    EXPECT_EQ(tag->resetToReady(), result::kNoAnswer);
}

TEST(Iso15693WithoutIt, OtherFamiliesAreRefusedAndSwitchFirst)
{
    // An LX reader switches to ISO 15693 but has no ISO 15693 commands.
    sim::detachAll();
    std::string error;
    ASSERT_TRUE(sim::attach(sim::kLxHid, sim::Scenario{}, &error)) << error;
    auto lx = std::make_shared<RfReader>();
    ASSERT_TRUE(lx->createDriver(1));
    ASSERT_TRUE(lx->openWithProbe(false));
    RfIso15693 onLx(lx);
    std::vector<Dovrel::Iso15693Tag> found;
    // -2 means the reader switched but has no inventory to offer; -1, in the TD case below, means
    // the switch itself failed. The rfMode check proves that the switch came before the refusal.
    EXPECT_EQ(onLx.inventory(found, 0, 256, false), -2);
    EXPECT_EQ(lx->rfMode, 4);
    EXPECT_EQ(onLx.lockAfi(), result::kNotAvailable);
    EXPECT_FALSE(onLx.setMode(0, {}, true, false));

    // A TD reader that is not open cannot switch.
    auto td = std::make_shared<RfReader>();
    ASSERT_TRUE(td->createDriver(3));
    RfIso15693 onTd(td);
    EXPECT_EQ(onTd.inventory(found, 0, 256, false), -1);
    Dovrel::StdBuf data;
    EXPECT_EQ(onTd.readSingleBlock(false, 0, data), result::kNotAvailable);
    EXPECT_TRUE(found.empty());
    // There is no fixture to detach the emulated readers, so the test does it at both ends.
    sim::detachAll();
}

}  // namespace
