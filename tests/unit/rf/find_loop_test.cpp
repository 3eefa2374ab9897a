// The find-ID loop: event and reply mode, fixIdle, pause, stopping, and a reader or connection that
// goes away. The PV HID reader's field is changed under the running loop.
#include <filesystem>

#include "manager_fixture.hpp"

namespace {

using namespace manager_test;

const Json kEventMode = {{"ms", 2}, {"evt", true}};

Json event(Json tags)
{
    return {{"evt", 117}, {"retval", std::move(tags)}};
}

std::shared_ptr<sim::Field> field()
{
    return sim::field(sim::kPvHid);
}

// Brings halted cards back to idle without their leaving the field, so that the next poll finds
// them again.
void wakeCards()
{
    field()->powerCycle();
}

bool halted(std::size_t card)
{
    return field()->state(card) == sim::TypeACard::State::halt;
}

class FindLoop : public ManagerOnUsb {
protected:
    void SetUp() override
    {
        ManagerOnUsb::SetUp();
        attach(sim::kPvHid, twoCards());
        openReader(session, sim::kPvHid);
    }

    Json start(const Json& options = Json::object())
    {
        Json request = kEventMode;
        request.update(options);
        return session.reply(117, request);
    }

    // Nothing arrives during a few more polls.
    void expectQuiet()
    {
        EXPECT_TRUE(waitExchanges(5));
        const auto frame = session.channel->nextFrame(0ms);
        EXPECT_FALSE(frame) << *frame;
    }
};

TEST_F(FindLoop, EventModeReportsEachPollThatFindsACard)
{
    EXPECT_EQ(start(), (Json{{"ack", "t"}, {"err", 0}, {"msg", "完成"}}));
    expectQuiet();
    field()->place(0);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    // The card was halted; without fixIdle it is reported again whenever a poll finds it.
    wakeCards();
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    field()->place(1);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag1}));
    expectQuiet();
}

TEST_F(FindLoop, FixIdleReportsACardOnceWhileItStaysAndAgainAfterAPollWithoutCards)
{
    // Polls halt the cards they find; the pause keeps the loop off the field while the test wakes
    // them, so that the next poll finds the same cards again.
    start({{"fixIdle", true}, {"pause", true}});
    field()->place(0);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    wakeCards();
    session.reply(120);
    // Found again by the next poll, but not reported.
    EXPECT_TRUE(waitFor([] { return halted(0); }));
    expectQuiet();
    // The polls since found no card at all: the same card counts as new again.
    wakeCards();
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    // A second card arriving beside the first: only the new one is reported.
    field()->place(1);
    wakeCards();
    session.reply(120);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag1}));
}

TEST_F(FindLoop, LimitOneReportsOneCardPerPoll)
{
    session.reply(113, {{"enable", true}, {"limit", 1}});
    field()->place(0);
    field()->place(1);
    start();
    const auto first = session.channel->nextFrame();
    const auto second = session.channel->nextFrame();
    ASSERT_TRUE(first && second);
    ASSERT_EQ((*first)["retval"].size(), 1u);
    ASSERT_EQ((*second)["retval"].size(), 1u);
    EXPECT_NE((*first)["retval"][0], (*second)["retval"][0]);
}

TEST_F(FindLoop, PauseHoldsTheLoopAfterAReportUntilResumedOrStopped)
{
    start({{"pause", true}});
    field()->place(0);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    const int exchanges = pvExchanges();
    wakeCards();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(pvExchanges(), exchanges);
    EXPECT_FALSE(session.channel->nextFrame(0ms));

    EXPECT_EQ(session.reply(120)["err"], 0);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
    // Paused again; a stop ends it at once.
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(session.reply(119)["err"], 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 200ms);
    wakeCards();
    EXPECT_FALSE(session.channel->nextFrame(30ms));
}

TEST_F(FindLoop, ReplyModeAnswersExactlyOnceWithTheFirstCards)
{
    Json reply;
    EXPECT_EQ(session.call(117, {{"ms", 2}, {"evt", false}}, reply), HandlerResult::NoReply);
    expectQuiet();
    field()->place(0);
    EXPECT_EQ(session.channel->nextFrame(), (Json{{"ack", "t"}, {"err", 0}, {"msg", "完成"}, {"retval", {kTag0}}}));
    // The loop has ended.
    wakeCards();
    EXPECT_FALSE(session.channel->nextFrame(50ms));
}

TEST_F(FindLoop, ReplyModeStoppedFromOutsideAnswersWithNoCards)
{
    const Json empty = {{"ack", "t"}, {"err", 0}, {"msg", "完成"}, {"retval", Json::array()}};
    for (GCODE stopper : {119, 116, 106}) {
        SCOPED_TRACE(stopper);
        session.reply(105, {{"open", false}});
        Json reply;
        ASSERT_EQ(session.call(117, {{"ms", 2}, {"evt", false}}, reply), HandlerResult::NoReply);
        EXPECT_TRUE(waitExchanges(3));
        // The loop's answer is sent before the stopping command returns.
        const Json stopped = session.reply(stopper);
        EXPECT_EQ(stopped["err"], 0);
        EXPECT_EQ(session.channel->nextFrame(0ms), empty);
        EXPECT_FALSE(session.channel->nextFrame(20ms));
    }
}

TEST_F(FindLoop, AStartReplacesTheRunningLoop)
{
    Json reply;
    ASSERT_EQ(session.call(117, {{"ms", 2}, {"evt", false}}, reply), HandlerResult::NoReply);
    start();
    // The replaced reply-mode request is answered empty; the new loop reports in event mode.
    EXPECT_EQ(session.channel->nextFrame()->at("retval"), Json::array());
    field()->place(0);
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));
}

TEST_F(FindLoop, AClosedOrRefusingConnectionEndsTheLoop)
{
    start();
    EXPECT_TRUE(waitExchanges(3));
    session.channel->setOpen(false);
    std::this_thread::sleep_for(20ms);
    const int exchanges = pvExchanges();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pvExchanges(), exchanges);

    session.channel->setOpen(true);
    session.channel->setRefusing(true);
    start();
    field()->place(0);
    EXPECT_TRUE(session.channel->waitRefused(1));
    wakeCards();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(session.channel->waitRefused(2, 20ms));
}

TEST_F(FindLoop, AReaderThatStopsAnsweringGivesNoTagsAndStopsPromptly)
{
    start();
    sim::setAnswering(sim::kPvHid, false);
    field()->place(0);
    EXPECT_TRUE(waitExchanges(5));
    EXPECT_FALSE(session.channel->nextFrame(0ms));
    sim::setAnswering(sim::kPvHid, true);
    wakeCards();
    EXPECT_EQ(session.channel->nextFrame(), event({kTag0}));

    // Unplugged in mid-poll: every later transfer fails.
    sim::unplugAfter(sim::kPvHid, 1);
    std::this_thread::sleep_for(20ms);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(session.reply(119)["err"], 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_FALSE(session.channel->nextFrame(0ms));
}

std::size_t threadCount()
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{}));
}

TEST_F(FindLoop, DestroyingTheGroupStopsEveryLoopAndFreesTheDevices)
{
    attach(sim::kLxHid, twoCards());
    openReader(session, sim::kLxHid, 0, 1);
    const std::size_t before = threadCount();
    // A long interval, a paused loop: neither delays the end.
    start({{"ms", 60000}});
    session.reply(117, {{"rfIdx", 1}, {"ms", 1}, {"evt", true}, {"pause", true}});
    sim::field(sim::kLxHid)->place(0);
    EXPECT_TRUE(session.channel->nextFrame());
    EXPECT_EQ(threadCount(), before + 2);

    const auto stopping = std::chrono::steady_clock::now();
    session.work.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 200ms);
    EXPECT_EQ(threadCount(), before);

    Session next;
    const auto opening = std::chrono::steady_clock::now();
    openReader(next, sim::kPvHid);
    openReader(next, sim::kLxHid, 0, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - opening, 300ms);
}

}  // namespace
