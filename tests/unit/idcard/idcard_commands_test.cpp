// The command group as the dispatcher calls it. The stand-in is loaded by its full path first, so the
// group's own lookup of libsdtapi.so by bare name resolves to that already loaded library.
#include "idcard/idcard_commands.hpp"

#include <gtest/gtest.h>

#include "stand_in.hpp"

namespace {

class SdtApiWorkTest : public ::testing::Test {
protected:
    SdtApiWorkTest() { StandIn::library(); }

    int run(GCODE code, const Json& request, Json& reply) { return work.work(code, request, reply); }

    StandIn standIn;
    SdtApiWork work{nullptr};
};

TEST_F(SdtApiWorkTest, OpenFindReadAndCloseAnswerWithRetval)
{
    standIn.writeCard(sampleCard());
    const struct {
        GCODE code;
        Json request;
        bool retval;
    } steps[] = {
        {401, Json::object(), true}, {403, {{"idle", true}}, true}, {403, {{"idle", true}}, false},
        {404, Json::object(), true}, {402, Json::object(), true},   {404, Json::object(), false},
    };
    for (const auto& step : steps) {
        Json reply;
        ASSERT_EQ(run(step.code, step.request, reply), HandlerResult::Reply) << step.code;
        EXPECT_EQ(reply["retval"], step.retval) << step.code;
        EXPECT_EQ(reply["err"], 0);
        EXPECT_EQ(reply["msg"], "完成");
        if (step.code == 404) {
            EXPECT_EQ(reply["name"], step.retval ? "张三" : "");
        }
    }
    EXPECT_EQ(standIn.calls("CloseComm"), 2);  // once on first use, once for 402
}

TEST_F(SdtApiWorkTest, CardPresentWithoutBooleanIdleIsNotAnswered)
{
    const Json requests[] = {Json::object(), {{"idle", 1}}, {{"idle", "true"}}, {{"idle", nullptr}}};
    for (const Json& request : requests) {
        Json reply;
        EXPECT_EQ(run(403, request, reply), HandlerResult::NoReply) << request.dump();
        EXPECT_FALSE(reply.contains("retval"));
    }
    EXPECT_EQ(standIn.calls("CardOn"), 0);
}

TEST_F(SdtApiWorkTest, CodeOutsideTheGroupIsUnavailable)
{
    Json reply;
    EXPECT_EQ(run(405, Json::object(), reply), HandlerResult::Reply);
    EXPECT_EQ(reply["err"], ErrorCode::CodeUnavailable);
    EXPECT_EQ(reply["msg"], "命令码不可用!");
    EXPECT_FALSE(reply.contains("retval"));
    EXPECT_EQ(standIn.calls("CloseComm"), 0);  // the reader is not touched
}

}  // namespace
