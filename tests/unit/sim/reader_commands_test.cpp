// The family card commands through whole frames: the host's find loop (request, then anticollision,
// select and halt until no card answers), activation with RATS and the ISO 14443-4 exchange.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frames.hpp"

namespace {

using namespace simtest;
using sim::Bytes;

// Sends complete frames to the PV, TD and LX readers and checks the decoded answers against cards
// placed in a simulated field. These three cards have UIDs of 4, 7 and 10 bytes, so the find loops
// meet one, two and three cascade levels. Card state carries over from command to command: a
// halted card misses the next plain request, a deselected one takes no more APDUs, and choosing
// ISO 15693 hides the Type-A cards.
const char* kThreeCards = R"({"cards":[
  {"type":"mifare1k","uid":"01020304"},
  {"type":"ntag216","uid":"04A1B2C3D4E5F6"},
  {"type":"cpu","uid":"0A0B0C0D0E0F10111213"}]})";

using ::testing::UnorderedElementsAre;

TEST(ReaderCommands, PvFindLoopSeesEveryCardByItsFirstLevel)
{
    sim::PvReader reader(fieldWith(kThreeCards), sim::PvReader::Model::pvHid);
    auto send = [&](std::uint8_t command) { return pvAnswer(talk(reader, pvRequest(command))); };
    const auto atqa = send(0x12);
    ASSERT_TRUE(atqa);
    EXPECT_EQ(atqa->status, sim::pv::kOk);
    EXPECT_EQ(atqa->data.size(), 2u);
    std::vector<Bytes> levels;
    std::vector<std::uint8_t> saks;
    // Halting the selected card takes it out of the next anticollision, so the loop meets another
    // card each time and ends when none is left.
    for (auto anticollision = send(0x13); anticollision->status == sim::pv::kOk; anticollision = send(0x13)) {
        ASSERT_EQ(anticollision->data.size(), 5u);
        // The answer is four bytes of UID plus one more, which is left out of the comparison.
        levels.emplace_back(anticollision->data.begin(), anticollision->data.begin() + 4);
        const auto select = send(0x14);
        ASSERT_EQ(select->status, sim::pv::kOk);
        ASSERT_EQ(select->data.size(), 2u);
        saks.push_back(select->data[0]);
        ASSERT_EQ(send(0x11)->status, sim::pv::kOk);
        // Stops the loop if a halted card keeps answering, which would otherwise run forever.
        ASSERT_LE(levels.size(), 3u);
    }
    // The order in which cards win the anticollision is not part of the contract. The longer UIDs
    // appear as the cascade tag 88 and their first three bytes.
    EXPECT_THAT(levels, UnorderedElementsAre(Bytes{0x01, 0x02, 0x03, 0x04}, Bytes{0x88, 0x04, 0xA1, 0xB2},
                                             Bytes{0x88, 0x0A, 0x0B, 0x0C}));
    // These are the SAKs of fully selected cards. A select that stopped at the first level would
    // give 04 for the two longer UIDs.
    EXPECT_THAT(saks, UnorderedElementsAre(0x00, 0x08, 0x20));
    EXPECT_EQ(send(0x12)->status, sim::pv::kNoCard);  // all halted: REQA finds nothing
    EXPECT_EQ(send(0x2D)->status, sim::pv::kOk);      // RF reset wakes them
    EXPECT_EQ(send(0x12)->status, sim::pv::kOk);
    EXPECT_EQ(send(0x5A)->status, sim::pv::kUnknownCommand);  // no RATS on PV readers
}

TEST(ReaderCommands, TdFindLoopGetsWholeUids)
{
    sim::TdReader reader(fieldWith(kThreeCards));
    auto send = [&](std::uint8_t command, const Bytes& data = {}) {
        return tdAnswer(talk(reader, tdRequest(command, data), 115200));
    };
    ASSERT_EQ(send(0x46, {0x26})->status, sim::td::kOk);
    std::vector<Bytes> uids;
    // Here one command walks the whole cascade and returns 4, 7 or 10 bytes, which go back
    // unchanged as the argument of select.
    for (auto anticollision = send(0x47, {0x04}); anticollision->status == sim::td::kOk;
         anticollision = send(0x47, {0x04})) {
        uids.push_back(anticollision->data);
        const auto select = send(0x48, anticollision->data);
        ASSERT_EQ(select->status, sim::td::kOk);
        ASSERT_EQ(select->data.size(), 1u);
        ASSERT_EQ(send(0x29)->status, sim::td::kOk);
        ASSERT_LE(uids.size(), 3u);
    }
    EXPECT_THAT(uids,
                UnorderedElementsAre(Bytes{0x01, 0x02, 0x03, 0x04}, Bytes{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6},
                                     Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13}));
    EXPECT_EQ(send(0x3A, {'1'})->status, sim::td::kOk);
    EXPECT_EQ(send(0x46, {0x52})->status, sim::td::kNoCard);  // ISO 15693 selected: no Type-A
    EXPECT_EQ(send(0x3A, {'A'})->status, sim::td::kOk);
    EXPECT_EQ(send(0x46, {0x26})->status, sim::td::kOk);  // the protocol switch restarted the field
}

TEST(ReaderCommands, TdRatsActivatesAndCarriesApdus)
{
    sim::TdReader reader(fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344"}]})"));
    auto send = [&](std::uint8_t command, const Bytes& data = {}) {
        return tdAnswer(talk(reader, tdRequest(command, data), 115200));
    };
    // No request or select comes first: the command wakes and selects the card itself. Its answer
    // is the 4-byte UID followed by the ATS, whose first byte, 05, is its own length.
    const auto rats = send(0x53, {0x52});
    ASSERT_EQ(rats->status, sim::td::kOk);
    EXPECT_EQ(rats->data, (Bytes{0x11, 0x22, 0x33, 0x44, 0x05, 0x78, 0x80, 0x70, 0x02}));
    // 69 86 is the card's status word, carried as data: the exchange worked and the card refused
    // the command.
    EXPECT_EQ(send(0x54, {0x00, 0xB0, 0x00, 0x00, 0x10})->data, (Bytes{0x69, 0x86}));  // no current EF
    EXPECT_EQ(send(0x6B)->status, sim::td::kOk);
    // The same APDU that reached the card before the deselect now fails at the reader, since no
    // card is active.
    EXPECT_EQ(send(0x54, {0x00, 0xB0, 0x00, 0x00, 0x10})->status, sim::td::kNoCard);
    EXPECT_EQ(send(0x53, {0x26})->status, sim::td::kNoCard);  // halted by the deselect: REQA misses it
}

// A MIFARE Classic does not speak ISO 14443-4, so activation fails even though the card is in the
// field.
TEST(ReaderCommands, TdRatsOnAMemoryCardFails)
{
    sim::TdReader reader(fieldWith(R"({"cards":[{"type":"mifare1k","uid":"11223344"}]})"));
    EXPECT_EQ(tdAnswer(talk(reader, tdRequest(0x53, {0x52}), 115200))->status, sim::td::kNoCard);
}

// The 7-byte cascade an LX host walks: ATQA 44 00, level 1 = 88 04 A1 B2, level 2 = C3 D4 E5 F6.
TEST(ReaderCommands, LxCascadeStepByStep)
{
    sim::LxReader reader(fieldWith(R"({"cards":[{"type":"ntag213","uid":"04A1B2C3D4E5F6"}]})"));
    auto send = [&](std::uint8_t command, std::uint8_t cls, const Bytes& data = {}) {
        return lxAnswer(talk(reader, lxRequest(command, cls, data)));
    };
    EXPECT_EQ(send(0x41, 0x10, {0x00})->data, (Bytes{0x44, 0x00}));
    const auto level1 = send(0x42, 0x10, {0x00});
    ASSERT_EQ(level1->data, (Bytes{0x88, 0x04, 0xA1, 0xB2}));
    // SAK 04 says the UID is not complete, so the host must go on to the second level.
    EXPECT_EQ(send(0x43, 0x10, level1->data)->data, (Bytes{0x04}));
    const auto level2 = send(0x46, 0x10, {0x95, 0x00});
    ASSERT_EQ(level2->data, (Bytes{0xC3, 0xD4, 0xE5, 0xF6}));
    // The level 2 select takes the cascade code 95 in front of the four UID bytes, while the level
    // 1 select takes the bytes alone.
    Bytes select2{0x95};
    select2.insert(select2.end(), level2->data.begin(), level2->data.end());
    EXPECT_EQ(send(0x47, 0x10, select2)->data, (Bytes{0x00}));
    EXPECT_EQ(send(0x45, 0x10)->status, sim::lx::kOk);
    // The halted card misses the request with 00 and answers the one with 01, which wakes halted
    // cards as well.
    EXPECT_EQ(send(0x41, 0x10, {0x00})->status, sim::lx::kNoCard);
    EXPECT_EQ(send(0x41, 0x10, {0x01})->status, sim::lx::kOk);
    // 93 is the code of level 1, which this command refuses; level 1 goes through 0x42 above.
    EXPECT_EQ(send(0x46, 0x10, {0x93, 0x00})->status, sim::lx::kBadParameter);
}

TEST(ReaderCommands, LxRatsAndExchange)
{
    sim::LxReader reader(fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344"}]})"));
    auto send = [&](std::uint8_t command, std::uint8_t cls, const Bytes& data = {}) {
        return lxAnswer(talk(reader, lxRequest(command, cls, data)));
    };
    ASSERT_EQ(send(0x41, 0x10, {0x01})->status, sim::lx::kOk);
    // SAK 20 marks a complete UID and a card that supports ISO 14443-4, so RATS may follow. This
    // reader returns the ATS without the UID in front.
    ASSERT_EQ(send(0x43, 0x10, {0x11, 0x22, 0x33, 0x44})->data, (Bytes{0x20}));
    EXPECT_EQ(send(0x5A, 0x14)->data, (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));
    // The APDU follows a four-byte length, most significant byte first: 00 00 00 04, then 00 A4 04
    // 00.
    EXPECT_EQ(send(0x5B, 0x14, {0x00, 0x00, 0x00, 0x04, 0x00, 0xA4, 0x04, 0x00})->data,
              (Bytes{0x67, 0x00}));  // no name
    // The length says five but four bytes follow, so the reader rejects the frame itself, with a
    // status instead of a card answer.
    EXPECT_EQ(send(0x5B, 0x14, {0x00, 0x00, 0x00, 0x05, 0x00, 0xA4, 0x04, 0x00})->status, sim::lx::kBadParameter);
    EXPECT_EQ(send(0x5C, 0x14)->status, sim::lx::kOk);
    // The length is right this time, so the failure comes from the deselect, which left no active
    // card.
    EXPECT_EQ(send(0x5B, 0x14, {0x00, 0x00, 0x00, 0x01, 0x00})->status, sim::lx::kNoCard);
    EXPECT_EQ(send(0xBD, 0x80, {0x02})->status, sim::lx::kOk);
    EXPECT_EQ(send(0x41, 0x10, {0x01})->status, sim::lx::kNoCard);  // ISO 15693 selected
}

}  // namespace
