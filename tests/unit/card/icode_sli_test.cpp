// The ICODE SLI commands on the RL8000: custom requests with the manufacturer code and the mode's UID,
// passwords XORed with the random pair, and the results decided from the SLI tag model's answers.
#include "card/rf_icode_sli.hpp"
#include "tests/unit/card/rfid_fixture.hpp"

namespace {

using rfid_test::bytes;
using rfid_test::hexOf;
using rfid_test::OnRl8000;
namespace result = Dovrel::iso15693;

// The tag travels as 08 00 00 00 00 01 1D E0; GET RANDOM NUMBER always answers 12 34.
constexpr const char* kSli = R"({"cards":[
  {"type":"icodesli","uid":"E01D010000000008","randomNumber":"1234",
   "passwords":{"easAfi":"0A0B0C0D","destroy":"D0D1D2D3","write":"11223344"}}]})";
constexpr const char* kSliUid = "0800000000011DE0";

Dovrel::SliPassword password(const std::string& text)
{
    const rfid_test::Bytes b = bytes(text);
    return {b[0], b[1], b[2], b[3]};
}

class SliOnRl8000 : public OnRl8000 {
protected:
    void SetUp() override
    {
        OnRl8000::SetUp();
        open(kSli);
        iso15693 = std::make_shared<RfIso15693>(reader);
        sli = std::make_unique<RfIcodeSli>(iso15693);
        const rfid_test::Bytes b = bytes(kSliUid);
        std::copy(b.begin(), b.end(), uid.begin());
    }

    std::shared_ptr<RfIso15693> iso15693;
    std::unique_ptr<RfIcodeSli> sli;
    Dovrel::Iso15693Uid uid{};
};

TEST_F(SliOnRl8000, PasswordsGoXoredWithTheRandomPair)
{
    // 0A^12 0B^34 0C^12 0D^34.
    EXPECT_EQ(sli->setPassword(password("0A0B0C0D"), 0x10), result::kOk);
    // A wrong password gets no answer.
    EXPECT_EQ(sli->setPassword(password("0A0B0C0E"), 0x10), result::kNoAnswer);
    EXPECT_EQ(requests(), (std::vector<std::string>{"02B21D", "02B31D10183F1E39", "02B21D", "02B31D10183F1E3A"}));

    // The password once given lets it be changed and locked.
    EXPECT_EQ(sli->setPassword(password("11223344"), 0x02), result::kOk);
    EXPECT_EQ(sli->writePassword(password("55667788"), 0x02), result::kOk);
    EXPECT_EQ(sli->lockPassword(0x02), result::kOk);
    EXPECT_EQ(sli->writePassword(password("55667788"), 0x02), 0x12);
}

TEST_F(SliOnRl8000, TheAddressedModeCarriesTheUidAfterTheManufacturerCode)
{
    ASSERT_TRUE(iso15693->setMode(1, uid, true, false));
    EXPECT_EQ(sli->setEas(), result::kOk);
    Dovrel::StdBuf alarm;
    EXPECT_EQ(sli->easAlarm(alarm), result::kOk);
    EXPECT_EQ(alarm.size(), 32u);
    EXPECT_EQ(sli->resetEas(), result::kOk);
    // Only a tag with EAS set answers the alarm.
    EXPECT_EQ(sli->easAlarm(alarm), result::kNoAnswer);
    EXPECT_EQ(sli->lockEas(), result::kOk);
    EXPECT_EQ(sli->setEas(), 0x12);
    const std::string addressed = "1D0800000000011DE0";
    EXPECT_EQ(requests(), (std::vector<std::string>{"22A2" + addressed, "22A5" + addressed, "22A3" + addressed,
                                                    "22A5" + addressed, "22A4" + addressed, "22A2" + addressed}));

    // BC always addresses the UID it is given, whatever the mode.
    ASSERT_TRUE(iso15693->setMode(2, uid, true, false));
    clearCalls();
    EXPECT_EQ(sli->commandBC(uid), result::kOk);
    EXPECT_EQ(requests(), std::vector<std::string>{"22BC" + addressed});
}

TEST_F(SliOnRl8000, ConfigurationAndProtection)
{
    EXPECT_EQ(sli->writeAuthStart(0x10), result::kOk);
    std::uint8_t address = 0;
    EXPECT_EQ(sli->readAuthStart(address), result::kOk);
    EXPECT_EQ(address, 0x10);
    EXPECT_EQ(requests(), (std::vector<std::string>{"02C21D0F000010EF", "02C31D0F"}));

    clearCalls();
    EXPECT_EQ(sli->protectEasAfi(2), result::kBadParameter);
    EXPECT_TRUE(calls().empty());
    // Protection needs the EAS/AFI password first.
    EXPECT_EQ(sli->protectEasAfi(1), 0x0F);
    EXPECT_EQ(sli->setPassword(password("0A0B0C0D"), 0x10), result::kOk);
    EXPECT_EQ(sli->protectEasAfi(1), result::kOk);
    EXPECT_EQ(sli->protectEasAfi(0), result::kOk);
    const std::uint8_t data[] = {0xAA, 0xBB};
    // The model answers D5 as not supported.
    EXPECT_EQ(sli->commandD5(0x05, data, 2), 0x01);
    const auto sent = requests();
    EXPECT_EQ(sent.at(0), "42A61D");
    EXPECT_EQ(sent.at(3), "42A61D");
    EXPECT_EQ(sent.at(4), "02A61D");
    EXPECT_EQ(sent.at(5), "02D51D05AABB");
}

TEST_F(SliOnRl8000, DestroyTakesTheDestroyPassword)
{
    EXPECT_EQ(sli->commandB9(password("D0D1D2D4")), result::kNoAnswer);
    EXPECT_EQ(sli->commandB9(password("D0D1D2D3")), result::kOk);
    EXPECT_EQ(requests().at(3), "02B91DC2E5C0E7");
    // Gone for good.
    EXPECT_EQ(sli->setEas(), result::kNoAnswer);
}

TEST(SliWithoutIt, AReaderThatCannotSwitchIsRefused)
{
    auto td = std::make_shared<RfReader>();
    ASSERT_TRUE(td->createDriver(3));
    RfIcodeSli sli(std::make_shared<RfIso15693>(td));
    std::uint8_t address = 0x77;
    EXPECT_EQ(sli.readAuthStart(address), result::kNotAvailable);
    EXPECT_EQ(address, 0x77);
    EXPECT_EQ(sli.setEas(), result::kNotAvailable);
}

}  // namespace
