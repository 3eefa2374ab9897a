// SdtApi driven against the stand-in reader library, and without any library.
#include "idcard/sdt_api.hpp"

#include <sys/stat.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "idcard/sdt_library.hpp"
#include "stand_in.hpp"

namespace {

// Nine text fields plus the photo. A failed read must still carry each of these keys, with an
// empty string as its value.
const char* const kTextKeys[] = {"name", "sex",        "nation",    "birthDay", "address",
                                 "IDNo", "department", "startDate", "endDate",  "photo"};

void expectAllEmpty(const Json& reply)
{
    // at() on a const Json throws when the key is absent, so a reply that lacks a field fails the
    // test instead of passing as empty.
    for (const char* key : kTextKeys)
        EXPECT_EQ(reply.at(key), "") << key;
}

class SdtApiTest : public ::testing::Test {
protected:
    // Built before the test body and destroyed after it, so the environment already points at a
    // fresh directory when a test creates its SdtApi, and the directory outlives that object.
    StandIn standIn;
};

unsigned modeOf(const std::string& path)
{
    struct stat info {};
    // lstat does not follow a link, so a link put in the folder's place would show its own mode,
    // not its target's. The mask drops the file type and keeps the permission, setuid, setgid and
    // sticky bits. A failed call gives 0, which cannot match the expected 0700.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(SdtApiTest, CreationClosesTheReaderAndMakesThePrivatePhotoFolder)
{
    SdtApi api(StandIn::library());
    EXPECT_EQ(api.photoDir(), (standIn.dataHome() / "kelmora/vorodor/idcard").string());
    EXPECT_TRUE(std::filesystem::is_directory(api.photoDir()));
    EXPECT_EQ(modeOf(api.photoDir()), 0700u);
    // One CloseComm comes from construction alone. The port is not opened until open() is called.
    EXPECT_EQ(standIn.calls("CloseComm"), 1);
    EXPECT_EQ(standIn.calls("InitComm"), 0);
}

TEST_F(SdtApiTest, APhotoFolderOthersCouldSeeIntoIsNarrowedOrNotUsed)
{
    nlohmann::json card = sampleCard();
    standIn.writeCard(card);
    const auto folder = standIn.dataHome() / "kelmora/vorodor/idcard";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    SdtApi api(StandIn::library());
    ASSERT_TRUE(api.open());
    ASSERT_TRUE(api.cardPresent(false));
    ::chmod(folder.c_str(), 0777);  // widened while the connection lives: narrowed again by the read
    Json reply;
    EXPECT_TRUE(api.read(reply));
    EXPECT_EQ(modeOf(folder), 0700u);

    // A link in the folder's place (to a folder anyone may read) is never handed to the library.
    const auto shared = standIn.dataHome() / "shared";
    std::filesystem::create_directories(shared);
    // The folder has to go first, because creating the link fails while something still holds that
    // name.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(shared, folder);
    Json refused;
    EXPECT_FALSE(api.read(refused));
    expectAllEmpty(refused);
    // The count stays at 1 from the earlier successful read, so the refused one stopped before
    // reaching the library.
    EXPECT_EQ(standIn.calls("ReadBaseMsgPhoto"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

TEST_F(SdtApiTest, OpenUsesTheUsbPortAndReportsAMissingReader)
{
    standIn.writeCard({{"reader", false}});
    SdtApi api(StandIn::library());
    // The same object is tried again below once a reader is described, so a failed open must not
    // stick.
    EXPECT_FALSE(api.open());
    standIn.writeCard(sampleCard());
    EXPECT_TRUE(api.open());
    EXPECT_EQ(standIn.lastPort(), 1001);
    EXPECT_TRUE(api.close());
}

TEST_F(SdtApiTest, CardPresentFollowsCardOnThenAuthenticate)
{
    // Row one traced: CardOn succeeds with idle set, so the answer is false and Authenticate is
    // not called. Row three differs in needsAuthenticate: CardOn fails, one Authenticate finds the
    // card, and it counts as new.
    const struct {
        bool needsAuthenticate;
        bool present;
        bool idle;
        bool expected;
        int authenticateCalls;
    } cases[] = {
        {false, true, true, false, 0},  // CardOn succeeds: a card still lying there is not new
        {false, true, false, true, 0}, {true, true, true, true, 1},  // CardOn fails: Authenticate finds the card
        {true, true, false, true, 1},  {true, false, false, false, 1},
    };
    for (const auto& c : cases) {
        standIn.reset();
        nlohmann::json card = sampleCard();
        card["needsAuthenticate"] = c.needsAuthenticate;
        card["present"] = c.present;
        standIn.writeCard(card);
        SdtApi api(StandIn::library());
        ASSERT_TRUE(api.open());
        EXPECT_EQ(api.cardPresent(c.idle), c.expected)
            << "needsAuthenticate " << c.needsAuthenticate << " present " << c.present << " idle " << c.idle;
        EXPECT_EQ(standIn.calls("CardOn"), 1);
        EXPECT_EQ(standIn.calls("Authenticate"), c.authenticateCalls);
    }
}

TEST_F(SdtApiTest, IdlePollingReportsEachPlacedCardOnce)
{
    nlohmann::json card = sampleCard();
    standIn.writeCard(card);
    SdtApi api(StandIn::library());
    ASSERT_TRUE(api.open());
    EXPECT_TRUE(api.cardPresent(true));
    EXPECT_FALSE(api.cardPresent(true));
    card["present"] = false;
    standIn.writeCard(card);
    // This poll sees the reader empty. The card put back afterwards has the same description, so
    // the true that follows comes from the absence in between, not from different card data.
    EXPECT_FALSE(api.cardPresent(true));
    card["present"] = true;
    standIn.writeCard(card);
    EXPECT_TRUE(api.cardPresent(true));
}

TEST_F(SdtApiTest, ReadConvertsTheFieldsAndEncodesThePhoto)
{
    const struct {
        const char* endDate;
        const char* expected;
    } endDates[] = {{"20400315", "2040.03.15"}, {"长期", "长期"}};
    for (const auto& c : endDates) {
        nlohmann::json card = sampleCard();
        card["fields"]["endDate"] = c.endDate;
        card["photo"] = "face.bmp";
        standIn.writeCard(card);
        // The explicit length keeps the NUL at the third byte, where a plain literal would end.
        // The six bytes 42 4D 00 01 02 FF form two groups of three, giving "Qk0A" and "AQL/" with
        // no padding.
        standIn.writeFile("face.bmp", std::string("BM\x00\x01\x02\xff", 6));
        SdtApi api(StandIn::library());
        ASSERT_TRUE(api.open());
        ASSERT_TRUE(api.cardPresent(false));
        Json reply;
        EXPECT_TRUE(api.read(reply));
        EXPECT_EQ(reply["name"], "张三");
        EXPECT_EQ(reply["sex"], "男");
        EXPECT_EQ(reply["nation"], "汉");
        EXPECT_EQ(reply["birthDay"], "1990.01.02");
        EXPECT_EQ(reply["address"], "北京市朝阳区建国路88号院3号楼12单元1501室");
        EXPECT_EQ(reply["IDNo"], "11010519900102123X");
        EXPECT_EQ(reply["department"], "北京市公安局朝阳分局");
        EXPECT_EQ(reply["startDate"], "2020.03.15");
        EXPECT_EQ(reply["endDate"], c.expected);
        EXPECT_EQ(reply["photo"], "Qk0AAQL/");
        // The holder's photo does not stay on the disk once it is in the reply.
        EXPECT_TRUE(std::filesystem::is_empty(api.photoDir()));
    }
}

TEST_F(SdtApiTest, EmptyPhotoFileGivesEmptyPhoto)
{
    nlohmann::json card = sampleCard();
    card["photo"] = "empty.bmp";
    standIn.writeCard(card);
    standIn.writeFile("empty.bmp", "");
    SdtApi api(StandIn::library());
    ASSERT_TRUE(api.open());
    ASSERT_TRUE(api.cardPresent(false));
    Json reply;
    // An empty bitmap does not fail the read: the text fields are still delivered and only the
    // photo is blank.
    EXPECT_TRUE(api.read(reply));
    EXPECT_EQ(reply["name"], "张三");
    EXPECT_EQ(reply["photo"], "");
}

TEST_F(SdtApiTest, FailedReadLeavesNothingOfAnEarlierCard)
{
    nlohmann::json card = sampleCard();
    standIn.writeCard(card);
    SdtApi api(StandIn::library());
    Json before;
    // A card is already described, so the missing open() is what makes this fail.
    EXPECT_FALSE(api.read(before));  // not opened yet
    expectAllEmpty(before);

    ASSERT_TRUE(api.open());
    ASSERT_TRUE(api.cardPresent(false));
    Json first;
    ASSERT_TRUE(api.read(first));
    EXPECT_NE(first["photo"], "");  // the stand-in's own bitmap

    card["present"] = false;
    standIn.writeCard(card);
    // A fresh reply object, so any text of the first card found in it could not be left over from
    // the earlier reply.
    Json second;
    EXPECT_FALSE(api.read(second));
    expectAllEmpty(second);
    EXPECT_TRUE(std::filesystem::is_empty(api.photoDir()));
}

TEST_F(SdtApiTest, WithoutTheLibraryEveryCallFails)
{
    // With a valid card described, the failures below can only come from the library that did not
    // load.
    standIn.writeCard(sampleCard());
    const auto missing = std::make_shared<const SdtLibrary>("/nonexistent/libsdtapi.so");
    ASSERT_FALSE(missing->loaded());
    // Construction must cope with a library that is not loaded; the failure shows up in the return
    // values of the calls.
    SdtApi api(missing);
    EXPECT_FALSE(api.open());
    EXPECT_FALSE(api.cardPresent(false));
    EXPECT_FALSE(api.cardPresent(true));
    Json reply;
    EXPECT_FALSE(api.read(reply));
    expectAllEmpty(reply);
    EXPECT_FALSE(api.close());
}

}  // namespace
