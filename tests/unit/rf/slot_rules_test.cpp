// The slot rules every device command goes through, field checks, and the codes of no command.
#include "manager_fixture.hpp"

namespace {

using namespace manager_test;

TEST_F(ManagerOnUsb, SlotIndexAndEmptySlots)
{
    // Indexes past the six slots, however large, are refused; nothing wraps into range.
    EXPECT_EQ(session.reply(100, {{"rfIdx", 6}, {"devType", 4}})["err"], 109);
    EXPECT_EQ(session.reply(100, {{"rfIdx", 4294967296ULL}, {"devType", 4}})["err"], 109);
    for (GCODE code : {101, 105, 117, 119, 120, 118}) {
        const Json answer = session.reply(code, {{"open", true}, {"ms", 0}, {"evt", true}});
        EXPECT_EQ(answer["err"], 102) << code;
        EXPECT_EQ(answer["msg"], "RfReader未初始化!");
    }
    const Json created = session.reply(100, {{"devType", 0}});
    EXPECT_EQ(created, (Json{{"ack", "t"}, {"err", 0}, {"msg", "完成"}}));
    // Automatic search starts at the TD CH9326 reader.
    EXPECT_EQ(session.reply(101)["retval"], 3);
    // Other slots stay empty.
    EXPECT_EQ(session.reply(101, {{"rfIdx", 5}})["err"], 102);
}

TEST_F(ManagerOnUsb, CodesOfNoCommandAnswer103)
{
    session.reply(100, {{"devType", 4}});
    for (GCODE code : {118, 121, 150, 198}) {
        const Json answer = session.reply(code);
        EXPECT_EQ(answer["err"], 103) << code;
        EXPECT_EQ(answer["msg"], "命令码不可用!");
    }
}

TEST_F(ManagerOnUsb, MissingOrMistypedFieldsAreProtocolViolations)
{
    session.reply(100, {{"devType", 4}});
    struct Case {
        GCODE code;
        Json request;
    };
    const Case cases[] = {
        {101, {{"rfIdx", -1}}},
        {101, {{"rfIdx", 2.0}}},
        {101, {{"rfIdx", "0"}}},
        {100, Json::object()},
        {100, {{"devType", -4}}},
        {102, {{"devType", true}}},
        {103, {{"devType", 2}}},
        {103, {{"devType", 2}, {"addr", 5}}},
        {104, {{"only", 1}}},
        {105, Json::object()},
        {107, {{"Y", 1}}},
        {107, {{"Y", 1.5}, {"G", 1}}},
        {110, {{"rfType", 1}}},
        {110, {{"rfType", -1}, {"forceSwitch", true}}},
        {111, {{"ms", -1}}},
        {113, {{"enable", true}, {"limit", "1"}}},
        {114, {{"enable", true}, {"limit", 1}, {"afi", -1}, {"slotsNum", 0}}},
        {115, {{"enable", true}, {"limit", 1}, {"afi", 0}}},
        {117, {{"ms", 0}}},
        {117, {{"ms", -5}, {"evt", true}}},
        {117, {{"ms", 0}, {"evt", 1}}},
    };
    for (const auto& c : cases) {
        Json answer;
        EXPECT_EQ(session.call(c.code, c.request, answer), HandlerResult::Violation) << c.code << " " << c.request;
    }
    // The slot is still there.
    EXPECT_EQ(session.reply(101)["retval"], 4);
}

}  // namespace
