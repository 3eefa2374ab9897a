// The device commands on emulated readers: opening with the device-type claims, reader operations,
// the poll sources and the single poll.
#include "manager_fixture.hpp"

namespace {

using namespace manager_test;

// The last frame of the LX reader from its prefix on, or of the TD reader from its command on,
// without the check bytes.
std::vector<std::uint8_t> lastFrameData(std::uint8_t type)
{
    const auto frames = sim::frames(type);
    if (frames.empty())
        return {};
    const std::size_t head = type == sim::kLxHid ? 4 : 6;
    const std::size_t tail = type == sim::kLxHid ? 2 : 1;
    return {frames.back().begin() + static_cast<long>(head), frames.back().end() - static_cast<long>(tail)};
}

TEST_F(ManagerOnUsb, AutomaticSearchOpensTheAttachedReaderAndReportsItsType)
{
    attach(sim::kPvHid);
    session.reply(100, {{"devType", 0}});
    EXPECT_EQ(session.reply(105, {{"open", true}})["retval"], 1);
    EXPECT_EQ(session.reply(101)["retval"], 4);
    EXPECT_EQ(session.reply(109)["retval"], 1);
    const Json version = session.reply(108);
    EXPECT_EQ(version["retval"], true);
    EXPECT_EQ(version["ver"], "PV_PV-R1356 Kelmora:2.08");
    EXPECT_EQ(session.reply(106)["err"], 0);
    const Json closed = session.reply(108);
    EXPECT_EQ(closed["retval"], false);
    EXPECT_EQ(closed["ver"], "");
}

TEST_F(ManagerOnUsb, ReaderOperationsTakeTheLowBitsOfTheirFields)
{
    attach(sim::kLxHid);
    attach(sim::kTdCh9326);
    openReader(session, sim::kLxHid);
    // 300 ms beeps for 300 mod 256.
    EXPECT_EQ(session.reply(111, {{"ms", 300}})["retval"], true);
    EXPECT_EQ(lastFrameData(sim::kLxHid), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0x00, 44}));
    EXPECT_EQ(session.reply(107, {{"Y", 1}, {"G", 1}})["retval"], false);

    openReader(session, sim::kTdCh9326, 0, 1);
    sim::clearLogs(sim::kTdCh9326);
    // Y -1 leaves the yellow LED alone: only the green command goes out.
    EXPECT_EQ(session.reply(107, {{"rfIdx", 1}, {"Y", -1}, {"G", 1}})["retval"], true);
    ASSERT_EQ(sim::frames(sim::kTdCh9326).size(), 1u);
    EXPECT_EQ(lastFrameData(sim::kTdCh9326), (std::vector<std::uint8_t>{0x6A, 0x02}));
    EXPECT_EQ(session.reply(110, {{"rfIdx", 1}, {"rfType", 2}, {"forceSwitch", true}})["retval"], true);
    EXPECT_EQ(session.reply(109, {{"rfIdx", 1}})["retval"], 2);
    EXPECT_EQ(session.reply(112, {{"rfIdx", 1}})["retval"], true);

    EXPECT_EQ(session.reply(103, {{"devType", 4}, {"addr", "x"}})["retval"], false);
    EXPECT_EQ(session.reply(103, {{"devType", 255}, {"addr", "RDType=RL8000;CommType=USB"}})["retval"], true);
    EXPECT_EQ(session.reply(104, {{"only", false}})["err"], 0);
    EXPECT_EQ(session.reply(102, {{"devType", 9}})["retval"], false);
    EXPECT_EQ(session.reply(102, {{"devType", 6}})["retval"], true);
    EXPECT_EQ(session.reply(101)["retval"], 6);
}

TEST_F(ManagerOnUsb, WithoutAReaderOpenFailsAndTheLoopCannotStart)
{
    session.reply(100, {{"devType", 4}});
    EXPECT_EQ(session.reply(105, {{"open", true}})["retval"], 0);
    const Json refused = session.reply(117, {{"ms", 0}, {"evt", true}});
    EXPECT_EQ(refused["err"], 106);
    EXPECT_EQ(refused["msg"], "RF设备未连接!");
    EXPECT_FALSE(session.channel->nextFrame(20ms));
}

TEST_F(ManagerOnUsb, OneDeviceTypeIsDrivenByOneManagerAtATime)
{
    attach(sim::kPvHid);
    Session other;
    openReader(session, sim::kPvHid);
    other.reply(100, {{"devType", 4}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(other.reply(105, {{"open", true}})["retval"], -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The first keeps its device.
    EXPECT_EQ(session.reply(108)["retval"], true);
    EXPECT_EQ(other.reply(108)["retval"], false);

    // Closing frees the type; so does replacing or destroying the manager that holds it.
    session.reply(106);
    EXPECT_EQ(other.reply(105, {{"open", true}})["retval"], 1);
    other.reply(100, {{"devType", 4}});
    EXPECT_EQ(session.reply(105, {{"open", true}})["retval"], 1);
    other.reply(100, {{"rfIdx", 1}, {"devType", 4}});
    session.work.reset();
    EXPECT_EQ(other.reply(105, {{"rfIdx", 1}, {"open", true}})["retval"], 1);
}

TEST_F(ManagerOnUsb, AFailedReopenGivesUpItsClaimWithoutTakingAnothersLater)
{
    attach(sim::kPvHid);
    Session second;
    Session third;
    openReader(session, sim::kPvHid);
    // The first manager switches to a reader that is not there and fails to open it.
    EXPECT_EQ(session.reply(102, {{"devType", 1}})["retval"], true);
    EXPECT_EQ(session.reply(105, {{"open", false}})["retval"], 0);
    second.reply(100, {{"devType", 4}});
    EXPECT_EQ(second.reply(105, {{"open", false}})["retval"], 1);
    // Closing the first must leave the second's claim alone.
    session.reply(106);
    third.reply(100, {{"devType", 4}});
    EXPECT_EQ(third.reply(105, {{"open", false}})["retval"], -1);
}

TEST_F(ManagerOnUsb, OnePollReportsTheCardsOfTheConfiguredSources)
{
    auto scenario = twoCards();
    scenario.cards[0].present = scenario.cards[1].present = true;
    attach(sim::kPvHid, scenario);
    session.reply(100, {{"devType", 4}});
    session.reply(105, {{"open", false}});
    // No source configured: nothing is polled.
    EXPECT_EQ(session.reply(116)["retval"], Json::array());

    session.reply(113, {{"enable", true}, {"limit", 1}});
    const Json one = session.reply(116);
    ASSERT_EQ(one["retval"].size(), 1u);
    const Json other = session.reply(116);
    ASSERT_EQ(other["retval"].size(), 1u);
    EXPECT_NE(one["retval"][0], other["retval"][0]);
    EXPECT_EQ(session.reply(116)["retval"], Json::array());

    sim::field(sim::kPvHid)->powerCycle();
    session.reply(113, {{"enable", true}, {"limit", 0}});
    // The ISO 14443-B placeholder finds nothing; the PV reader cannot switch to it anyway.
    session.reply(114, {{"enable", true}, {"limit", 0}, {"afi", 0}, {"slotsNum", 0}});
    const Json both = session.reply(116);
    EXPECT_EQ(both["err"], 0);
    ASSERT_EQ(both["retval"].size(), 2u);
    // Both records carry the ATQA of the poll's one request, where the answers of both cards merged.
    Json tag0 = kTag0;
    tag0["atqa"] = 0x44;
    EXPECT_TRUE((both["retval"] == Json{tag0, kTag1}) || (both["retval"] == Json{kTag1, tag0})) << both;

    // The PV family carries no ISO 15693: that source finds nothing, and the Type-A cards still come.
    EXPECT_EQ(session.reply(115, {{"enable", true}, {"limit", 0}, {"afi", 256}, {"nb16Slots", false}})["err"], 0);
    sim::field(sim::kPvHid)->powerCycle();
    EXPECT_EQ(session.reply(116)["retval"].size(), 2u);
    EXPECT_EQ(session.reply(115, {{"enable", false}, {"limit", 0}, {"afi", 0}, {"nb16Slots", false}})["err"], 0);
    session.reply(113, {{"enable", false}, {"limit", 0}});
    sim::field(sim::kPvHid)->powerCycle();
    EXPECT_EQ(session.reply(116)["retval"], Json::array());
}

}  // namespace
