// The field and its cards: bit-wise anticollision among several cards, cascade levels, halt and wake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frames.hpp"
#include "sim/field/control_line.hpp"
#include "sim/readers/type_a_initiator.hpp"

namespace {

using sim::Bytes;
using simtest::fieldWith;
using State = sim::TypeACard::State;

// Two 4-byte UIDs that differ only in their very last bit, a 7-byte and a 10-byte UID, a vicinity tag.
const char* kCrowd = R"({"cards":[
  {"type":"mifare1k","uid":"A1B2C3D4"},
  {"type":"mifare1k","uid":"A1B2C3D5"},
  {"type":"ntag215","uid":"04112233445566"},
  {"type":"cpu","uid":"0A0B0C0D0E0F10111213"},
  {"type":"iso15693","uid":"E004010203040506"}]})";

// Runs the reader's inventory loop. Each card found is halted before the next request, so it stays
// silent while the others still contend, and the loop ends when nobody is left to select. The last
// card is halted as well; an empty field gives an empty list.
std::vector<Bytes> findAll(sim::TypeAInitiator& air)
{
    std::vector<Bytes> found;
    // `false` sends REQA, which halted cards ignore; `true` sends WUPA, which wakes them too.
    if (!air.request(false))
        return found;
    while (auto card = air.selectCard()) {
        found.push_back(card->uid);
        air.haltAndRequest();
    }
    return found;
}

TEST(CardField, AnticollisionFindsEveryTypeACardOnce)
{
    auto field = fieldWith(kCrowd);
    sim::TypeAInitiator air(*field);
    EXPECT_THAT(findAll(air),
                ::testing::UnorderedElementsAre(Bytes{0xA1, 0xB2, 0xC3, 0xD4}, Bytes{0xA1, 0xB2, 0xC3, 0xD5},
                                                Bytes{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
                                                Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13}));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(field->state(i), State::halt) << i;
    EXPECT_FALSE(field->state(4));  // the vicinity tag took no part
    EXPECT_FALSE(air.request(false));
}

TEST(CardField, CollidingAtqasAreMerged)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"},{"type":"mifare4k","uid":"05060708"}]})");
    // Cards answering together overlay their bits: 0x04 from the 1K and 0x02 from the 4K read as
    // 0x06.
    EXPECT_EQ(field->request(false), (sim::Atqa{0x06, 0x00}));
}

// A 7-byte UID takes two levels. Level 1 carries the cascade tag 0x88 and the first three bytes,
// level 2 the remaining four, and each ends in the XOR of its four bytes: 0x9F and 0x04 here.
TEST(CardField, CascadeLevelsCarryTheTagAndBcc)
{
    auto field = fieldWith(R"({"cards":[{"type":"ntag213","uid":"04A1B2C3D4E5F6"}]})");
    sim::TypeAInitiator air(*field);
    EXPECT_EQ(air.request(false), (sim::Atqa{0x44, 0x00}));
    const auto level1 = air.resolveLevel(1);
    ASSERT_TRUE(level1);
    EXPECT_EQ(*level1, (sim::LevelBytes{0x88, 0x04, 0xA1, 0xB2, 0x88 ^ 0x04 ^ 0xA1 ^ 0xB2}));
    // SAK 0x04 has the cascade bit set: the UID is not complete, so the card stays ready for level
    // 2. The 0x00 further down ends the selection and makes it active.
    EXPECT_EQ(air.selectLevel(1, *level1), 0x04);
    EXPECT_EQ(field->state(0), State::ready);
    const auto level2 = air.resolveLevel(2);
    ASSERT_TRUE(level2);
    EXPECT_EQ(*level2, (sim::LevelBytes{0xC3, 0xD4, 0xE5, 0xF6, 0xC3 ^ 0xD4 ^ 0xE5 ^ 0xF6}));
    EXPECT_EQ(air.selectLevel(2, *level2), 0x00);
    EXPECT_EQ(field->state(0), State::active);
}

TEST(CardField, HaltedCardsWakeOnlyOnWupa)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})");
    sim::TypeAInitiator air(*field);
    ASSERT_TRUE(air.request(false));
    ASSERT_TRUE(air.selectCard());
    field->halt();
    EXPECT_EQ(field->state(0), State::halt);
    EXPECT_FALSE(field->request(false));
    EXPECT_TRUE(field->request(true));
    EXPECT_EQ(field->state(0), State::ready);
    // Losing power also wipes the memory of having been halted, so a plain REQA works again.
    field->powerCycle();
    EXPECT_EQ(field->state(0), State::idle);
    EXPECT_TRUE(field->request(false));
}

TEST(CardField, SelectForAnotherCardSendsReadyCardsBackWhereTheyCameFrom)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"},{"type":"mifare1k","uid":"0A0B0C0D"}]})");
    sim::TypeAInitiator air(*field);
    // Card 1 halted, then woken with card 0.
    ASSERT_TRUE(field->request(false));
    // Selecting card 1 sends card 0, ready out of idle, back to idle.
    ASSERT_TRUE(air.selectUid(Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(field->state(0), State::idle);
    field->halt();
    // WUPA makes both ready, but each remembers its origin: card 0 idle, card 1 halt.
    ASSERT_TRUE(field->request(true));
    EXPECT_EQ(air.selectUid(Bytes{0x01, 0x02, 0x03, 0x04}), 0x08);
    EXPECT_EQ(field->state(0), State::active);
    EXPECT_EQ(field->state(1), State::halt);  // woken from halt: back to halt, not idle
    EXPECT_FALSE(air.selectUid(Bytes{0x01, 0x02, 0x03}));
}

TEST(CardField, HaltAndRatsNeedAnActiveCard)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"},{"type":"cpu","uid":"11223344"}]})");
    sim::TypeAInitiator air(*field);
    ASSERT_TRUE(field->request(false));
    field->halt();  // nobody active: ready cards fall back to idle
    EXPECT_EQ(field->state(0), State::idle);
    EXPECT_FALSE(field->rats(0x80));

    ASSERT_TRUE(field->request(false));
    ASSERT_TRUE(air.selectUid(Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_FALSE(air.rats());  // Mifare Classic has no ISO 14443-4
    // The refused RATS also drops the card to idle, which is why a new request and selection
    // follow.
    EXPECT_EQ(field->state(0), State::idle);

    ASSERT_TRUE(field->request(false));
    ASSERT_TRUE(air.selectUid(Bytes{0x11, 0x22, 0x33, 0x44}));
    // The ATS starts with its own length, 5. In 0x78 the high bits announce three interface bytes,
    // 0x80, 0x70 and 0x02, and the low four bits give frame size index 8.
    EXPECT_EQ(air.rats(), (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));
    EXPECT_EQ(field->state(1), State::protocol);
    field->request(true);  // an ISO 14443-4 card only hears blocks
    field->halt();
    EXPECT_EQ(field->state(1), State::protocol);
}

TEST(CardField, RemovedCardsAreGoneAndComeBackIdle)
{
    auto field = fieldWith(
        R"({"cards":[{"type":"mifare1k","uid":"01020304"},{"type":"mifare1k","uid":"05060708","present":false}]})");
    sim::TypeAInitiator air(*field);
    EXPECT_EQ(findAll(air).size(), 1u);
    EXPECT_TRUE(field->remove(0));
    EXPECT_TRUE(field->place(1));
    EXPECT_FALSE(field->place(2));
    const auto found = findAll(air);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Bytes{0x05, 0x06, 0x07, 0x08}));
    EXPECT_TRUE(field->place(0));
    // The first inventory had halted card 0; taking it out of the field cleared that, so it
    // returns idle.
    EXPECT_EQ(field->state(0), State::idle);
}

struct BadScenario {
    const char* json;
    // A fragment the error must contain, not the whole message, so the wording around it may
    // change.
    const char* reason;
};

TEST(CardField, ScenariosAreCheckedFieldByField)
{
    // Each case breaks one rule, so the message can be tied to it; in the `ats` case the length
    // byte claims 7 but the string holds 2 bytes.
    const BadScenario cases[] = {
        {R"([])", "one JSON object"},
        {R"({"cards":{}})", "`cards` must be an array"},
        {R"({"cards":[{"type":"felica","uid":"01020304"}]})", "`type`"},
        {R"({"cards":[{"type":"mifare1k"}]})", "`uid` is missing"},
        {R"({"cards":[{"type":"mifare1k","uid":"0102030405"}]})", "4, 7 or 10 bytes"},
        {R"({"cards":[{"type":"mifare1k","uid":"88020304"}]})", "cascade tag"},
        {R"({"cards":[{"type":"mifare1k","uid":"01G20304"}]})", "hex"},
        {R"({"cards":[{"type":"iso15693","uid":"01020304"}]})", "8 bytes"},
        {R"({"cards":[{"type":"cpu","uid":"01020304","ats":"0778"}]})", "`ats`"},
        {R"({"cards":[{"type":"cpu","uid":"01020304","present":1}]})", "`present`"},
        {R"({"ksLineSpeed":19200})", "9600 or 57600"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::parseScenario(c.json, error)) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
    std::string error;
    // The accepted scenario also shows that spaces in a UID are allowed and that explicit `atqa`
    // and `sak` values are taken over as given.
    const auto good = sim::parseScenario(
        R"({"ksLineSpeed":57600,"cards":[{"type":"mifare4k","uid":"01 02 03 04","atqa":"4200","sak":24,"present":false}]})",
        error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->ksLineSpeed, 57600u);
    const auto identity = sim::identityOf(good->cards.at(0));
    EXPECT_EQ(identity.atqa, (sim::Atqa{0x42, 0x00}));
    EXPECT_EQ(identity.sak, 24);
    EXPECT_FALSE(good->cards[0].present);
}

TEST(CardField, ControlLinesPlaceAndRemove)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304","present":false}]})");
    EXPECT_EQ(sim::applyControlLine(*field, "place 0"), "");
    EXPECT_TRUE(field->request(false));
    // A trailing carriage return is tolerated, so lines ending in CR LF work.
    EXPECT_EQ(sim::applyControlLine(*field, "remove 0\r"), "");
    EXPECT_FALSE(field->request(false));
    // An index past the last card, a non-number and an unknown verb must each be reported.
    EXPECT_NE(sim::applyControlLine(*field, "place 1"), "");
    EXPECT_NE(sim::applyControlLine(*field, "place x"), "");
    EXPECT_NE(sim::applyControlLine(*field, "shake 0"), "");
}

TEST(CardField, ACardSetToLeaveTakesItsLastFramesThenGoes)
{
    auto field = fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})");
    sim::TypeAInitiator air(*field);
    ASSERT_TRUE(air.request(false));
    ASSERT_TRUE(air.selectCard());
    EXPECT_EQ(sim::applyControlLine(*field, "remove 0 after 2"), "");
    // Type-A commands do not count; the authentication and the first READ do, and both are answered.
    ASSERT_TRUE(air.request(false));
    ASSERT_TRUE(air.selectCard());
    // First counted frame. It opens the sector of block 4, without which the READ of that block
    // would be refused.
    ASSERT_TRUE(field->authenticate(4, sim::MifareKeyType::a, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false));
    const Bytes read{0x30, 0x04};
    const auto first = field->memoryCommand(read);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, sim::MemoryAnswer::Kind::data);
    // Both frames are used up, so the second READ finds no card; even WUPA, which would wake a
    // halted one, gets no answer.
    EXPECT_FALSE(field->memoryCommand(read));
    EXPECT_FALSE(field->request(true));
    // Placed again it stays; `after 0` takes it out at once.
    EXPECT_EQ(sim::applyControlLine(*field, "place 0"), "");
    EXPECT_EQ(sim::applyControlLine(*field, "remove 0 after 0"), "");
    EXPECT_FALSE(field->request(true));
    // `after` needs a count and goes only with `remove`.
    EXPECT_NE(sim::applyControlLine(*field, "remove 0 after"), "");
    EXPECT_NE(sim::applyControlLine(*field, "place 0 after 2"), "");
}

}  // namespace
