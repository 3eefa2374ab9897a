// Finding cards: each family's card commands, the UID sizes, several cards and the limit.
#include <set>
#include <string>

#include "type_a_fixture.hpp"

namespace {

using namespace type_a_test;

struct Family {
    std::uint8_t type;
    const char* name;
};
const Family kFamilies[] = {{sim::kLxHid, "LX"}, {sim::kPvHid, "PV"}, {sim::kTdCh9326, "TD"}};

// UIDs as strings for sets (vector ordering trips a false overread warning of GCC 12).
std::string key(const Bytes& uid)
{
    return std::string(uid.begin(), uid.end());
}

// What the PV readers answer as the UID: the first cascade level, cascade tag included.
Bytes pvUid(const Bytes& uid)
{
    if (uid.size() == 4)
        return uid;
    return {0x88, uid[0], uid[1], uid[2]};
}

TEST_F(TypeAOnUsb, FindCardsReadsEveryUidSizeWithTheFamilysOwnCommands)
{
    struct Case {
        sim::CardProfile profile;
        std::uint16_t atqa;
        std::uint8_t sak;
        Bytes lxCommands;
    };
    const Case cases[] = {
        {card(sim::CardKind::mifare1k, kUid4), 0x0004, 0x08, {0xBD, 0x41, 0x42, 0x43, 0x45, 0x42}},
        {card(sim::CardKind::ntag215, kUid7), 0x0044, 0x00, {0xBD, 0x41, 0x42, 0x43, 0x46, 0x47, 0x45, 0x42}},
        {card(sim::CardKind::mifare4k, kUid10),
         0x0082,
         0x18,
         {0xBD, 0x41, 0x42, 0x43, 0x46, 0x47, 0x46, 0x47, 0x45, 0x42}},
    };
    for (const auto& family : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(family.name) + " uid " + std::to_string(c.profile.uid.size()));
            open(family.type, {c.profile});
            std::vector<Iso14443ACard> cards;
            ASSERT_EQ(typeA->findCards(cards, 0), 1);
            ASSERT_EQ(cards.size(), 1u);
            const Iso14443ACard& found = cards[0];
            EXPECT_EQ(found.atqa, c.atqa);
            EXPECT_EQ(found.sak, c.sak);
            EXPECT_EQ(reader->cardState, 0xFF);
            if (family.type == sim::kPvHid) {
                EXPECT_EQ(uidOf(found), pvUid(c.profile.uid));
                EXPECT_EQ(commandsSent(family.type), (Bytes{0x12, 0x13, 0x14, 0x11, 0x13}));
            } else if (family.type == sim::kTdCh9326) {
                EXPECT_EQ(uidOf(found), c.profile.uid);
                EXPECT_EQ(commandsSent(family.type), (Bytes{0x3A, 0x46, 0x47, 0x48, 0x29, 0x47}));
            } else {
                EXPECT_EQ(uidOf(found), c.profile.uid);
                EXPECT_EQ(commandsSent(family.type), c.lxCommands);
            }
            // Bytes past the UID stay zero.
            EXPECT_TRUE(std::all_of(found.uid.begin() + found.uidLen, found.uid.end(), [](auto b) { return b == 0; }));
            // The card was halted: the next request for idle cards finds nothing.
            EXPECT_EQ(sim::field(family.type)->state(0), sim::TypeACard::State::halt);
            cards.clear();
            EXPECT_EQ(typeA->findCards(cards, 0), 0);
            EXPECT_TRUE(cards.empty());
        }
    }
}

TEST_F(TypeAOnUsb, LxFollowsTheCascadeOfASevenByteUidLevelByLevel)
{
    open(sim::kLxHid, {card(sim::CardKind::ntag215, kUid7)});
    std::vector<Iso14443ACard> cards;
    ASSERT_EQ(typeA->findCards(cards, 1), 1);
    // Level 1 answered 88 04 A1 B2: the tag is dropped, level 2 (selector 95) gives C3 D4 E5 F6.
    const auto frames = sim::frames(sim::kLxHid);
    ASSERT_GE(frames.size(), 6u);
    const Bytes select1(frames[3].begin() + 9, frames[3].end() - 2);
    const Bytes anticollision2(frames[4].begin() + 9, frames[4].end() - 2);
    const Bytes select2(frames[5].begin() + 9, frames[5].end() - 2);
    EXPECT_EQ(select1, (Bytes{0x88, 0x04, 0xA1, 0xB2}));
    EXPECT_EQ(anticollision2, (Bytes{0x95, 0x00}));
    EXPECT_EQ(select2, (Bytes{0x95, 0xC3, 0xD4, 0xE5, 0xF6}));
    EXPECT_EQ(uidOf(cards[0]), kUid7);
    EXPECT_EQ(cards[0].uidLen, 7u);
}

TEST_F(TypeAOnUsb, SeveralCardsAreFoundOneAfterAnotherAndTheLimitStopsAfterHaltingTheCard)
{
    const std::vector<sim::CardProfile> profiles{card(sim::CardKind::mifare1k, kUid4),
                                                 card(sim::CardKind::ntag215, kUid7),
                                                 card(sim::CardKind::mifare4k, kUid10)};
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.name);
        open(family.type, profiles);
        std::vector<Iso14443ACard> cards;
        ASSERT_EQ(typeA->findCards(cards, 0), 3);
        std::set<std::string> uids;
        for (const auto& found : cards)
            uids.insert(key(uidOf(found)));
        if (family.type == sim::kPvHid) {
            EXPECT_EQ(uids, (std::set<std::string>{key(pvUid(kUid4)), key(pvUid(kUid7)), key(pvUid(kUid10))}));
        } else {
            EXPECT_EQ(uids, (std::set<std::string>{key(kUid4), key(kUid7), key(kUid10)}));
        }

        // Limit 1: one card per call, halted, until none is left.
        sim::field(family.type)->powerCycle();
        std::set<std::string> oneByOne;
        for (int call = 0; call < 3; ++call) {
            cards.clear();
            ASSERT_EQ(typeA->findCards(cards, 1), 1) << "call " << call;
            oneByOne.insert(key(uidOf(cards[0])));
            int halted = 0;
            for (std::size_t i = 0; i < profiles.size(); ++i) {
                halted += sim::field(family.type)->state(i) == sim::TypeACard::State::halt;
            }
            EXPECT_EQ(halted, call + 1);
        }
        EXPECT_EQ(oneByOne, uids);
        cards.clear();
        EXPECT_EQ(typeA->findCards(cards, 1), 0);
    }
}

TEST_F(TypeAOnUsb, NoCardASilentReaderOrNoFamilyDriverFindNothing)
{
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.name);
        open(family.type, {card(sim::CardKind::mifare1k, kUid4, false)});
        std::vector<Iso14443ACard> cards;
        EXPECT_EQ(typeA->findCards(cards, 0), 0);

        sim::field(family.type)->place(0);
        sim::setAnswering(family.type, false);
        EXPECT_EQ(typeA->findCards(cards, 0), 0);
        EXPECT_TRUE(cards.empty());
    }
    // A reader that cannot switch fails: the RL8000 here is not open.
    ASSERT_TRUE(reader->createDriver(Dovrel::kDeviceRfidLibrary));
    std::vector<Iso14443ACard> cards;
    EXPECT_EQ(typeA->findCards(cards, 0), -1);
    Iso14443ACard activated;
    Dovrel::StdBuf ats;
    EXPECT_FALSE(typeA->activate(activated, false, ats));
}

}  // namespace

namespace {

TEST_F(TypeAOnUsb, ACardThatDoesNotHaltIsReportedOnceAndTheSearchEnds)
{
    // The ATQA hides the 7-byte UID, so the LX host stops after level 1: the card is never selected
    // and ignores the halt, answering every anticollision again.
    auto profile = card(sim::CardKind::ntag215, kUid7);
    profile.atqa = sim::Atqa{0x04, 0x00};
    open(sim::kLxHid, {profile});
    std::vector<Iso14443ACard> cards;
    EXPECT_EQ(typeA->findCards(cards, 0), 1);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(uidOf(cards[0]), (Bytes{0x88, 0x04, 0xA1, 0xB2}));
}

}  // namespace
