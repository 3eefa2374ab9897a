// Activation, select by UID, ISO 14443-4 frames and deselect.
#include "type_a_fixture.hpp"

namespace {

using namespace type_a_test;

const Bytes kCpuUid{0x11, 0x22, 0x33, 0x44};
// The first byte, 05, is the length of the ATS and counts itself.
const Bytes kDefaultAts{0x05, 0x78, 0x80, 0x70, 0x02};
const Bytes kSelectFile{0x00, 0xA4, 0x04, 0x00};
// The emulated CPU card refuses a SELECT by name without the name: wrong length.
const Bytes kSelectWithoutName{0x67, 0x00};

// Walks one CPU card through activation, a frame, deselect and reactivation. PV leaves the loop
// early, because there activation with RATS fails and no connection exists to test further.
TEST_F(TypeAOnUsb, ActivateWithRatsOpensIso14443_4WhereTheFamilyHasIt)
{
    struct Case {
        std::uint8_t type;
        bool hasIso14443_4;
    };
    const Case cases[] = {{sim::kLxHid, true}, {sim::kTdCh9326, true}, {sim::kPvHid, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        open(c.type, {card(sim::CardKind::cpu, kCpuUid)});
        Iso14443ACard activated;
        Dovrel::StdBuf ats;
        Dovrel::StdBuf response;
        if (!c.hasIso14443_4) {
            EXPECT_FALSE(typeA->activate(activated, true, ats));
            // The card struct starts empty, so a zero length shows that the failed activation
            // filled nothing in.
            EXPECT_EQ(activated.uidLen, 0u);
            EXPECT_FALSE(typeA->transmit(kSelectFile.data(), 4, response));
            // Without RATS the card is activated all the same.
            ASSERT_TRUE(typeA->activate(activated, false, ats));
            // A 4-byte UID fits the first cascade level, so PV reports it whole.
            EXPECT_EQ(uidOf(activated), kCpuUid);
            continue;
        }
        ASSERT_TRUE(typeA->activate(activated, true, ats));
        EXPECT_EQ(typeA->active(), 1);
        EXPECT_EQ(uidOf(activated), kCpuUid);
        // In the SAK, bit 0x20 announces that the card supports ISO 14443-4, which RATS relies on.
        EXPECT_EQ(activated.sak, 0x20);
        EXPECT_EQ(bytesOf(ats), kDefaultAts);
        EXPECT_EQ(sim::field(c.type)->state(0), sim::TypeACard::State::protocol);

        ASSERT_TRUE(typeA->transmit(kSelectFile.data(), 4, response));
        EXPECT_EQ(bytesOf(response), kSelectWithoutName);

        typeA->deselect();
        EXPECT_EQ(typeA->active(), 0);
        EXPECT_EQ(sim::field(c.type)->state(0), sim::TypeACard::State::halt);
        // With the connection gone, transmit must fail rather than reach the halted card.
        EXPECT_FALSE(typeA->transmit(kSelectFile.data(), 4, response));

        // A second activation wakes the halted card; the open connection is ended first.
        ASSERT_TRUE(typeA->activate(activated, true, ats));
        // Clearing the logs here, with the connection open, makes the first logged command the one
        // the next activation begins with.
        sim::clearLogs(c.type);
        ASSERT_TRUE(typeA->activate(activated, false, ats));
        EXPECT_EQ(typeA->active(), 0);
        // LX deselects with 5C and TD with 6B; PV never gets this far.
        const Bytes deselect{c.type == sim::kLxHid ? std::uint8_t{0x5C} : std::uint8_t{0x6B}};

        const Bytes sent = commandsSent(c.type);
        // Calling front() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), deselect.front());
    }
}

// PV is left out because it refuses RATS whatever the card. On the other two the failure must
// leave neither an open connection nor a UID behind.
TEST_F(TypeAOnUsb, RatsToACardWithoutIso14443_4Fails)
{
    for (std::uint8_t type : {sim::kLxHid, sim::kTdCh9326}) {
        SCOPED_TRACE(int(type));
        open(type, {card(sim::CardKind::mifare1k, kUid4)});
        Iso14443ACard activated;
        Dovrel::StdBuf ats;
        EXPECT_FALSE(typeA->activate(activated, true, ats));
        EXPECT_EQ(typeA->active(), 0);
        EXPECT_EQ(activated.uidLen, 0u);
        // The TD reader halts the card after a failed RATS.
        if (type == sim::kTdCh9326) {
            EXPECT_EQ(commandsSent(type).back(), 0x6B);
        }
    }
}

TEST_F(TypeAOnUsb, TdActivationWithRatsReportsTheFirstFourUidBytes)
{
    const Bytes cpuUid7{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    open(sim::kTdCh9326, {card(sim::CardKind::cpu, cpuUid7)});
    Iso14443ACard activated;
    Dovrel::StdBuf ats;
    ASSERT_TRUE(typeA->activate(activated, true, ats));
    // These are the UID's own first four bytes, without the cascade tag 88. Selecting the same
    // card by UID further down leaves 88 08 12 34 as the current four bytes instead.
    EXPECT_EQ(uidOf(activated), (Bytes{0x08, 0x12, 0x34, 0x56}));
    EXPECT_EQ(bytesOf(ats), kDefaultAts);
}

TEST_F(TypeAOnUsb, SelectByUidFindsExactlyThatCard)
{
    const std::vector<sim::CardProfile> profiles{card(sim::CardKind::mifare1k, kUid4),
                                                 card(sim::CardKind::ntag215, kUid7),
                                                 card(sim::CardKind::mifare4k, kUid10)};
    for (std::uint8_t type : {sim::kLxHid, sim::kTdCh9326, sim::kPvHid}) {
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            SCOPED_TRACE("type " + std::to_string(type) + " card " + std::to_string(i));
            // The field holds one card at a time, so a select can only match that card or fail.
            open(type, {profiles[i]});
            Dovrel::StdBuf ats;
            const Bytes& uid = profiles[i].uid;
            EXPECT_TRUE(typeA->select(uid.data(), static_cast<int>(uid.size()), false, ats));
            EXPECT_EQ(sim::field(type)->state(0), sim::TypeACard::State::active);
            // A 4-byte UID is its own first cascade level. A longer one is sent as the cascade tag
            // 88 and its first three bytes: 04 A1 B2 C3 D4 E5 F6 gives 88 04 A1 B2.
            const Bytes firstLevel = uid.size() == 4 ? uid : Bytes{0x88, uid[0], uid[1], uid[2]};
            EXPECT_EQ(Bytes(typeA->currentUid4().begin(), typeA->currentUid4().end()), firstLevel);

            Bytes other = uid;
            // The changed bit sits in the first byte and so in the first cascade level, the only
            // part PV compares; a change further back would go unnoticed there.
            other[0] ^= 0x01;
            EXPECT_FALSE(typeA->select(other.data(), static_cast<int>(other.size()), false, ats));
        }
    }
}

TEST_F(TypeAOnUsb, PvSelectComparesOnlyTheFirstCascadeLevel)
{
    open(sim::kPvHid, {card(sim::CardKind::ntag215, kUid7)});
    Bytes sameFirstLevel = kUid7;
    // Index 5 lies beyond the three UID bytes of the first level, so E5 becomes 1A and PV still
    // accepts the UID.
    sameFirstLevel[5] ^= 0xFF;
    Dovrel::StdBuf ats;
    EXPECT_TRUE(typeA->select(sameFirstLevel.data(), 7, false, ats));
    // Here the UID is exact, and the select fails only because RATS is asked of PV.
    EXPECT_FALSE(typeA->select(kUid7.data(), 7, true, ats));
}

TEST_F(TypeAOnUsb, SelectWithRatsOpensTheConnectionOfThatCard)
{
    const Bytes cpuUid7{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    for (std::uint8_t type : {sim::kLxHid, sim::kTdCh9326}) {
        SCOPED_TRACE(int(type));
        open(type, {card(sim::CardKind::cpu, cpuUid7)});
        Dovrel::StdBuf ats;
        ASSERT_TRUE(typeA->select(cpuUid7.data(), 7, true, ats));
        EXPECT_EQ(typeA->active(), 1);
        EXPECT_EQ(bytesOf(ats), kDefaultAts);
        EXPECT_EQ(Bytes(typeA->currentUid4().begin(), typeA->currentUid4().end()), (Bytes{0x88, 0x08, 0x12, 0x34}));
        Dovrel::StdBuf response;
        ASSERT_TRUE(typeA->transmit(kSelectFile.data(), 4, response));
        EXPECT_EQ(bytesOf(response), kSelectWithoutName);
        typeA->deselect();
    }
    // TD: the card the reader connected to is not the one asked for; it is halted again.
    open(sim::kTdCh9326, {card(sim::CardKind::cpu, kCpuUid)});
    // This UID differs from the card's in its first byte, so the reader can connect but the
    // comparison must fail.
    const Bytes otherUid{0x99, 0x88, 0x77, 0x66};
    Dovrel::StdBuf ats;
    EXPECT_FALSE(typeA->select(otherUid.data(), 4, true, ats));
    EXPECT_EQ(typeA->active(), 0);
    EXPECT_EQ(commandsSent(sim::kTdCh9326).back(), 0x6B);
}

TEST_F(TypeAOnUsb, BadLengthsSendNoCardCommand)
{
    open(sim::kLxHid, {card(sim::CardKind::cpu, kCpuUid)});
    Iso14443ACard activated;
    Dovrel::StdBuf ats;
    // The connection opened here gives the refused select something to end, which shows that the
    // deselect goes out even when the UID length is bad.
    ASSERT_TRUE(typeA->activate(activated, true, ats));
    sim::clearLogs(sim::kLxHid);

    // ISO 14443-3 UIDs have 4, 7 or 10 bytes, so 5 fits none of them.
    const Bytes fiveBytes{1, 2, 3, 4, 5};
    EXPECT_FALSE(typeA->select(fiveBytes.data(), 5, false, ats));
    // Only the pending deselect went out.
    EXPECT_EQ(commandsSent(sim::kLxHid), (Bytes{0x5C}));

    // The failed select closed the connection. Without a new one, both transmits below would fail
    // for that reason and prove nothing about lengths.
    ASSERT_TRUE(typeA->activate(activated, true, ats));
    sim::clearLogs(sim::kLxHid);
    Dovrel::StdBuf response;
    const Bytes tooLong(256, 0x00);
    EXPECT_FALSE(typeA->transmit(tooLong.data(), 256, response));
    EXPECT_FALSE(typeA->transmit(tooLong.data(), 0, response));
    // This looks at all frames, not just card commands: a refused length must send nothing at all
    // to the reader.
    EXPECT_TRUE(sim::frames(sim::kLxHid).empty());
}

}  // namespace
