// The ISO 15693 and ICODE SLI tag models against frames written from ISO/IEC 15693-3 and the SLI
// command set: addressing modes and states, blocks and their locks, AFI and DSFID, inventory with
// AFI, mask and slots, EAS, passwords with the random-pair XOR, protection and destroy.
#include <gtest/gtest.h>

#include "sim/field/field.hpp"
#include "sim/field/scenario.hpp"
#include "sim/vicinity/icode_sli_tag.hpp"
#include "sim/vicinity/make_tag.hpp"
#include "vicinity_frames.hpp"

namespace {

using simtest::ask;
using simtest::hex;
using simtest::play;
using simtest::withCrc;

// Air order of the UIDs E0 07 00 00 12 34 56 78 and E0 04 01 00 0A 0B 0C 0D.
#define PLAIN_UID "78563412000007E0"
#define SLI_UID "0D0C0B0A000104E0"

std::unique_ptr<sim::VicinityCard> tagFrom(const std::string& card)
{
    std::string error;
    auto scenario = sim::parseScenario(R"({"cards":[)" + card + "]}", error);
    EXPECT_TRUE(scenario) << error;
    return scenario ? sim::makeVicinityTag(scenario->cards.at(0)) : nullptr;
}

std::unique_ptr<sim::VicinityCard> plainTag()
{
    return tagFrom(R"({"type":"iso15693","uid":"E007000012345678","dsfid":5,"afi":18,"icReference":51,
      "blockCount":8,"blocks":"00112233 44556677 8899AABB CCDDEEFF 01020304 05060708 090A0B0C 0D0E0F10",
      "lockedBlocks":[7]})");
}

TEST(VicinityTag, CrcMatchesTheStandardsFrames)
{
    // The inventory request of one slot without mask, as ISO/IEC 15693-3 examples write it.
    EXPECT_EQ(withCrc(hex("260100")), hex("260100F60A"));
    auto tag = plainTag();
    EXPECT_TRUE(tag->onRequest(hex("260100F60A")));
    EXPECT_FALSE(tag->onRequest(hex("260100F60B"))) << "a wrong CRC goes unanswered";
    EXPECT_FALSE(tag->onRequest(hex("26"))) << "too short";
}

TEST(VicinityTag, BlocksLocksAndSecurityStatus)
{
    auto tag = plainTag();
    play(*tag, {
                   {"02 20 01", "00 44556677"},
                   {"42 20 07", "00 01 0D0E0F10"},  // option flag: the security status first
                   {"02 20 08", "01 10"},           // no such block
                   {"02 20", "01 02"},              // no block number
                   {"02 21 02 AABBCCDD", "00"},
                   {"02 20 02", "00 AABBCCDD"},
                   {"02 21 02 AABBCC", "01 02"},  // one byte short of a block
                   {"02 21 07 AABBCCDD", "01 12"},
                   {"02 22 03", "00"},
                   {"02 22 03", "01 11"},
                   {"02 21 03 00000000", "01 12"},
                   {"02 2C 02 02", "00 00 01 00"},
                   {"02 2C 06 02", "01 10"},
                   {"42 23 06 01", "00 00 090A0B0C 01 0D0E0F10"},
                   {"02 23 00 01", "00 00112233 44556677"},
                   {"02 24 04 01 A1A2A3A4 B1B2B3B4", "00"},
                   {"02 23 04 01", "00 A1A2A3A4 B1B2B3B4"},
                   {"02 24 06 01 A1A2A3A4 B1B2B3B4", "01 12"},  // block 6 free, 7 locked: nothing written
                   {"02 20 06", "00 090A0B0C"},
               });
}

TEST(VicinityTag, AfiDsfidAndSystemInformation)
{
    auto tag = plainTag();
    play(*tag, {
                   {"02 2B", "00 0F " PLAIN_UID " 05 12 07 03 33"},
                   {"02 27 34", "00"},
                   {"02 29 77", "00"},
                   {"02 2B", "00 0F " PLAIN_UID " 77 34 07 03 33"},
                   {"02 28", "00"},
                   {"02 28", "01 11"},
                   {"02 27 35", "01 12"},
                   {"02 2A", "00"},
                   {"02 29 78", "01 12"},
                   {"02 2B", "00 0F " PLAIN_UID " 77 34 07 03 33"},
                   {"02 2D", "01 01"},  // not a command of the tag
                   {"82 2B", "01 02"},  // the RFU flag
               });
}

TEST(VicinityTag, AddressingModesAndStates)
{
    auto tag = plainTag();
    auto* model = dynamic_cast<sim::Iso15693Tag*>(tag.get());
    play(*tag, {
                   {"22 20 " PLAIN_UID " 00", "00 00112233"},
                   {"22 20 78563412000007E1 00", "-"},  // another tag's UID
                   {"12 20 00", "-"},                   // selected mode, not selected
                   {"02 02", "-"},                      // stay quiet needs the address
                   {"22 02 " PLAIN_UID, "-"},           // never answered
               });
    EXPECT_EQ(model->state(), sim::Iso15693Tag::State::quiet);
    play(*tag, {
                   {"02 20 00", "-"},  // quiet: only addressed requests
                   {"260100", "-"},
                   {"22 20 " PLAIN_UID " 00", "00 00112233"},
                   {"22 25 " PLAIN_UID, "00"},
                   {"12 20 00", "00 00112233"},
                   {"02 20 00", "00 00112233"},
                   {"32 20 " PLAIN_UID " 00", "-"},  // select and address flags together
                   {"22 25 78563412000007E1", "-"},  // a select for another tag deselects this one
                   {"12 20 00", "-"},
                   {"22 25 " PLAIN_UID, "00"},
                   {"22 02 " PLAIN_UID, "-"},
                   {"02 20 00", "-"},
                   {"22 26 " PLAIN_UID, "00"},  // reset to ready
                   {"02 20 00", "00 00112233"},
               });
    EXPECT_EQ(model->state(), sim::Iso15693Tag::State::ready);
    play(*tag, {{"22 02 " PLAIN_UID, "-"}, {"power", ""}, {"02 20 00", "00 00112233"}});
}

TEST(VicinityTag, InventoryAfiAndMask)
{
    auto tag = plainTag();  // AFI 12
    const std::string answer = "00 05 " PLAIN_UID;
    play(*tag, {
                   {"26 01 00", answer.c_str()},
                   {"36 01 12 00", answer.c_str()},  // its own AFI
                   {"36 01 10 00", answer.c_str()},  // its family, every sub-family
                   {"36 01 00 00", answer.c_str()},  // every family
                   {"36 01 13 00", "-"},
                   {"36 01 02 00", "-"},  // sub-family 2 without a family is another AFI
                   {"36 01", "-"},        // AFI flag without the AFI
                   {"26 01 08 78", answer.c_str()},
                   {"26 01 08 79", "-"},
                   {"26 01 0C 78 06", answer.c_str()},  // 12 bits: 678
                   {"26 01 0C 78 07", "-"},
                   {"26 01 40 " PLAIN_UID, answer.c_str()},
                   {"26 01 41 " PLAIN_UID " 00", "-"},  // more than 64 bits
                   {"26 01 08", "-"},                   // the mask value is missing
                   {"22 01 " PLAIN_UID " 00", "-"},     // no inventory flag
               });
}

TEST(VicinityTag, SixteenSlotsAnswerInTheSlotOfTheNextMaskBits)
{
    auto tag = plainTag();  // UID bits 0..3: 8, bits 4..7: 7
    struct Case {
        const char* request;
        int slot;
    };
    for (const Case c : {Case{"06 01 00", 8}, Case{"06 01 04 08", 7}, Case{"06 01 08 78", 6}}) {
        EXPECT_FALSE(ask(*tag, c.request)) << c.request;
        for (int slot = 1; slot < 16; ++slot) {
            const auto answer = tag->onNextSlot();
            EXPECT_EQ(answer.has_value(), slot == c.slot) << c.request << " slot " << slot;
            if (answer) {
                EXPECT_EQ(*answer, withCrc(hex("00 05 " PLAIN_UID)));
            }
        }
    }
    EXPECT_FALSE(ask(*tag, "06 01 3D " PLAIN_UID)) << "more than 60 bits with 16 slots";
    // A new request ends the slots of the last one.
    EXPECT_FALSE(ask(*tag, "06 01 00"));
    EXPECT_TRUE(ask(*tag, "02 20 00"));
    for (int slot = 1; slot < 16; ++slot)
        EXPECT_FALSE(tag->onNextSlot());
}

// EAS/AFI password 11223344, destroy password DEADBEEF.
std::unique_ptr<sim::VicinityCard> sliTag(const std::string& more = "")
{
    return tagFrom(R"({"type":"icodesli","uid":"E00401000A0B0C0D","afi":7,
      "passwords":{"easAfi":"11223344","destroy":"DEADBEEF"})" +
                   more + "}");
}

// GET RANDOM NUMBER, then SET PASSWORD with the password XORed with the random pair as the test works
// it out: p0^r0 p1^r1 p2^r0 p3^r1.
std::optional<sim::Bytes> givePassword(sim::VicinityCard& tag, std::uint8_t id, const sim::Bytes& password,
                                       std::uint8_t command = 0xB3)
{
    const auto random = ask(tag, "02 B2 04");
    EXPECT_TRUE(random && random->size() == 3 && (*random)[0] == 0x00);
    if (!random || random->size() != 3)
        return std::nullopt;
    sim::Bytes request{0x02, command, 0x04};
    if (command == 0xB3)
        request.push_back(id);
    for (int i = 0; i < 4; ++i)
        request.push_back(password[i] ^ (*random)[1 + i % 2]);
    return ask(tag, simtest::hexOf(request));
}

TEST(IcodeSliTag, CustomCommandsNeedTheManufacturerCodeOfTheUid)
{
    auto tag = sliTag();
    play(*tag, {
                   {"02 A2 07", "-"},
                   {"02 A2", "-"},
                   {"02 A2 04", "00"},
                   {"22 A3 04 " SLI_UID, "00"},
                   {"22 A3 04 0D0C0B0A000104E1", "-"},
                   {"02 A0 04", "01 01"},              // a custom command the tag does not have
                   {"02 24 00 00 01020304", "01 01"},  // no WRITE MULTIPLE BLOCKS
                   {"02 2B", "00 0F " SLI_UID " 00 07 1B 03 01"},
               });
}

TEST(IcodeSliTag, EasSetResetLockAndAlarm)
{
    auto tag = sliTag();
    play(*tag, {{"02 A5 04", "-"}, {"02 A2 04", "00"}});
    const auto sequence = ask(*tag, "02 A5 04");
    ASSERT_TRUE(sequence);
    EXPECT_EQ(sequence->size(), 33u);  // flags and the 256-bit EAS sequence
    EXPECT_EQ((*sequence)[0], 0x00);
    play(*tag, {
                   {"02 A3 04", "00"},
                   {"02 A5 04", "-"},
                   {"02 A4 04", "00"},
                   {"02 A2 04", "01 12"},
                   {"02 A4 04", "01 11"},
                   {"02 A2 04 00", "01 02"},
               });
}

TEST(IcodeSliTag, PasswordsWithTheRandomPair)
{
    auto tag = sliTag();
    play(*tag, {{"02 B3 04 10 11223344", "-"}});  // no random number yet
    EXPECT_FALSE(givePassword(*tag, 0x10, hex("11223345"))) << "a wrong password gets no answer";
    play(*tag, {{"02 A6 04", "01 0F"}, {"02 B4 04 10 55667788", "01 0F"}});
    EXPECT_EQ(givePassword(*tag, 0x10, hex("11223344")), hex("00"));
    play(*tag, {
                   {"42 A6 04", "00"},  // option flag: protect the AFI
                   {"02 27 08", "00"},  // the password is given
                   {"02 B4 04 10 55667788", "00"},
                   {"02 B5 04 10", "00"},
                   {"02 B5 04 10", "01 11"},
                   {"02 B4 04 10 99999999", "01 12"},
                   {"02 B3 04 20 00000000", "01 0F"},  // no such password
                   {"power", ""},
                   {"02 27 09", "01 0F"},  // protected, and the password went with the power
                   {"02 28", "01 0F"},
                   {"02 A2 04", "00"},  // the EAS is not protected
               });
    EXPECT_EQ(givePassword(*tag, 0x10, hex("55667788")), hex("00"));
    play(*tag, {{"02 27 09", "00"}, {"02 2B", "00 0F " SLI_UID " 00 09 1B 03 01"}});
}

TEST(IcodeSliTag, FixedRandomPairOfZerosSendsThePasswordAsItIs)
{
    auto tag = sliTag(R"(,"randomNumber":"0000","easProtected":true)");
    play(*tag, {
                   {"02 A2 04", "01 0F"},
                   {"02 B2 04", "00 0000"},
                   {"02 B3 04 10 11223344", "00"},
                   {"02 A2 04", "00"},
               });
}

TEST(IcodeSliTag, DestroyAndStayQuietPersistent)
{
    auto tag = sliTag();
    auto* model = dynamic_cast<sim::IcodeSliTag*>(tag.get());
    play(*tag, {{"02 BC 04", "-"}, {"22 BC 04 " SLI_UID, "00"}, {"260100", "-"}, {"power", ""}, {"260100", "-"}});
    play(*tag, {{"22 26 " SLI_UID, "00"}, {"260100", "00 00 " SLI_UID}});
    play(*tag, {{"22 BC 04 " SLI_UID, "00"}});
    tag->powerOff(true);  // out of the field for longer than the state lasts
    play(*tag, {{"260100", "00 00 " SLI_UID}});

    EXPECT_FALSE(givePassword(*tag, 0, hex("DEADBEEE"), 0xB9));
    EXPECT_FALSE(model->destroyed());
    EXPECT_EQ(givePassword(*tag, 0, hex("DEADBEEF"), 0xB9), hex("00"));
    EXPECT_TRUE(model->destroyed());
    play(*tag, {{"260100", "-"}, {"22 26 " SLI_UID, "-"}, {"power", ""}, {"02 2B", "-"}});
}

TEST(IcodeSliTag, AuthenticationStartAddressInConfigurationBlock0F)
{
    auto tag = sliTag(R"(,"authStart":8)");
    play(*tag, {
                   {"02 C3 04 0F", "00 000008F7"},
                   {"02 C2 04 0F 00 00 10 EF", "00"},
                   {"22 C3 04 " SLI_UID " 0F", "00 000010EF"},
                   {"02 C2 04 0F 00 00 10 EE", "01 0F"},  // the complement does not match
                   {"02 C3 04 0E", "01 10"},
                   {"02 C3 04", "01 02"},
                   {"02 C3 04 0F", "00 000010EF"},
               });
}

TEST(VicinityScenario, FieldsAreChecked)
{
    struct Bad {
        const char* card;
        const char* reason;
    };
    const Bad cases[] = {
        {R"({"type":"iso15693","uid":"1004010203040506"})", "the first E0"},
        {R"({"type":"iso15693","uid":"E004010203040506","afi":256})", "`afi`"},
        {R"({"type":"iso15693","uid":"E004010203040506","blockCount":0})", "`blockCount`"},
        {R"({"type":"iso15693","uid":"E004010203040506","blockSize":33})", "`blockSize`"},
        {R"({"type":"iso15693","uid":"E004010203040506","blockCount":1,"blocks":"0102030405"})", "`blocks`"},
        {R"({"type":"iso15693","uid":"E004010203040506","blockCount":4,"lockedBlocks":[4]})", "`lockedBlocks`"},
        {R"({"type":"icodesli","uid":"E004010203040506","eas":1})", "`eas`"},
        {R"({"type":"icodesli","uid":"E004010203040506","passwords":{"door":"00000000"}})", "`passwords`"},
        {R"({"type":"icodesli","uid":"E004010203040506","passwords":{"read":"000000"}})", "`passwords`"},
        {R"({"type":"icodesli","uid":"E004010203040506","lockedPasswords":["door"]})", "`lockedPasswords`"},
        {R"({"type":"icodesli","uid":"E004010203040506","randomNumber":"00"})", "`randomNumber`"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::parseScenario(std::string(R"({"cards":[)") + c.card + "]}", error)) << c.card;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.card << " -> " << error;
    }
    // Locked password, EAS state and defaults of an SLI.
    auto tag = sliTag(R"(,"eas":true,"easLocked":true,"lockedPasswords":["easAfi"],"dsfid":3,"afiLocked":true)");
    play(*tag, {{"02 A3 04", "01 12"}, {"02 27 01", "01 12"}, {"02 2B", "00 0F " SLI_UID " 03 07 1B 03 01"}});
    EXPECT_EQ(givePassword(*tag, 0x10, hex("11223344")), hex("00"));
    play(*tag, {{"02 B4 04 10 00000000", "01 12"}});
}

TEST(VicinityField, TagsInTheFieldAnswerTogether)
{
    std::string error;
    auto scenario = sim::parseScenario(R"({"cards":[
      {"type":"iso15693","uid":"E007000012345678"},
      {"type":"icodesli","uid":"E004010000000008"},
      {"type":"mifare1k","uid":"01020304"}]})",
                                       error);
    ASSERT_TRUE(scenario) << error;
    sim::Field field(*scenario);
    sim::attachVicinityTags(field, *scenario);
    using Kind = sim::Field::VicinityAnswer::Kind;
    EXPECT_EQ(field.vicinityRequest(withCrc(hex("26 01 00"))).kind, Kind::collision);
    // Both UIDs end in 8: slot 8 of a 16-slot inventory collides, the next mask nibble parts them.
    auto slotsOf = [&](const char* request) {
        std::vector<Kind> slots{field.vicinityRequest(withCrc(hex(request))).kind};
        for (int slot = 1; slot < 16; ++slot)
            slots.push_back(field.vicinityNextSlot().kind);
        return slots;
    };
    auto expected = std::vector<Kind>(16, Kind::silent);
    expected[8] = Kind::collision;
    EXPECT_EQ(slotsOf("06 01 00"), expected);
    expected[8] = Kind::silent;
    expected[0] = expected[7] = Kind::one;  // E004...0008 and E007...5678
    EXPECT_EQ(slotsOf("06 01 04 08"), expected);
    const auto first = field.vicinityRequest(withCrc(hex("06 01 04 08")));
    EXPECT_EQ(first.frame, withCrc(hex("00 00 0800000000 0104E0")));
    field.remove(1);
    EXPECT_EQ(field.vicinityRequest(withCrc(hex("26 01 00"))).kind, Kind::one);
    EXPECT_FALSE(field.setVicinityCard(2, sim::makeVicinityTag(scenario->cards[0]))) << "a Type-A card";
}

}  // namespace
