// The common prologue and every refusal of the UDP group.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "udp_fixture.hpp"

namespace {

// One row of a refusal table: the request sent under `code` must be answered with `err` and its
// standard text. `what` only labels a failure.
struct ErrorCase {
    const char* what;
    GCODE code;
    Json request;
    int err;
};

TEST_F(UdpWorkTest, ClosedSlotAnswers)
{
    // The rows fix the order of the checks. The index comes first: 702 with index 6 gives 109
    // although its other fields are missing. The closed slot comes next: 704 without its fields
    // gives 111, not a violation, and so does the unknown code 750. Valid slots are 0 to 5.
    const ErrorCase cases[] = {
        {"index past the slots", 700, {{"udpIdx", 6}, {"addr", "127.0.0.1"}, {"port", 0}, {"broadcast", false}}, 109},
        {"index past the slots, closed-only code", 702, {{"udpIdx", 6}}, 109},
        {"send on a closed slot", 702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", "01"}}, 111},
        {"key on a closed slot", 703, {{"udpIdx", 0}, {"keyStr", std::string(32, 'k')}}, 111},
        {"unknown code on a closed slot", 750, {{"udpIdx", 0}}, 111},
        {"multicast on a closed slot", 704, {{"udpIdx", 5}}, 111},
    };
    for (const auto& c : cases) {
        const auto outcome = call(c.code, c.request);
        EXPECT_EQ(outcome.result, HandlerResult::Reply) << c.what;
        // Comparing the whole reply also shows that a refusal carries no retval.
        EXPECT_EQ(outcome.reply, (Json{{"err", c.err}, {"msg", errorText(c.err)}})) << c.what;
    }
}

TEST_F(UdpWorkTest, OpenSlotAnswers)
{
    open(0, "127.0.0.1", 0);
    // With the slot open, the later checks become reachable. The keys of 31 and 33 characters
    // surround the only valid length of 32, and 65536 is the first port number that does not fit.
    // A tab is no separator in hex text, although a space is.
    const ErrorCase cases[] = {
        {"bad hex", 702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", "0G"}}, 105},
        {"odd hex", 702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", "123"}}, 105},
        {"tab separator", 702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", "01\t02"}}, 105},
        {"host name", 702, {{"udpIdx", 0}, {"addr", "localhost"}, {"port", 9}, {"data", "01"}}, 110},
        {"bad address", 702, {{"udpIdx", 0}, {"addr", "1.2.3"}, {"port", 9}, {"data", "01"}}, 110},
        {"port too large", 702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 65536}, {"data", "01"}}, 110},
        {"short key", 703, {{"udpIdx", 0}, {"keyStr", std::string(31, 'k')}}, 104},
        {"long key", 703, {{"udpIdx", 0}, {"keyStr", std::string(33, 'k')}}, 104},
        {"empty key", 703, {{"udpIdx", 0}, {"keyStr", ""}}, 104},
        {"unknown code", 707, {{"udpIdx", 0}}, 103},
        {"last code of the range", 798, {{"udpIdx", 0}}, 103},
    };
    for (const auto& c : cases) {
        const auto outcome = call(c.code, c.request);
        EXPECT_EQ(outcome.result, HandlerResult::Reply) << c.what;
        EXPECT_EQ(outcome.reply, (Json{{"err", c.err}, {"msg", errorText(c.err)}})) << c.what;
    }
    // The refusals did not disturb the channel.
    TestSocket peer;
    // One byte sent through the same slot: had a refusal closed the channel, err would be 111 and
    // there would be no retval.
    EXPECT_EQ(call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", peer.port()}, {"data", "01"}}).reply["retval"],
              1);
}

TEST_F(UdpWorkTest, UnknownCodeIsLoggedWithTheGroupsText)
{
    open(0, "127.0.0.1", 0);
    // Keeps the last 8 messages in memory. The pattern leaves out the time, so the formatted line
    // can be compared exactly.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    sink->set_pattern("%l %v");
    // The default logger is global to the process, so it is put back right after the call and
    // before the check, and later tests log as before.
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("udp-test", sink));
    call(750, {{"udpIdx", 0}});
    spdlog::set_default_logger(previous);
    // The list must equal this one line, so a second message would fail the test too.
    EXPECT_EQ(sink->last_formatted(), (std::vector<std::string>{"warning UdpComm gcode 750 fail\n"}));
}

TEST_F(UdpWorkTest, MissingOrMistypedFieldsCloseTheConnection)
{
    // Slot 0 must be open, or codes 702 to 706 would answer 111 before their fields are read.
    open(0, "127.0.0.1", 0);
    // Empty braces make a null Json, so those requests are not even objects. Numbers are strict:
    // 1.0 and 1.5 are floating point and -1 is negative, and none of them is taken for an unsigned
    // field. Code 750 is a violation here only because udpIdx is missing; with an index it gets a
    // reply.
    const std::pair<GCODE, Json> cases[] = {
        {700, {}},
        {700, {{"udpIdx", -1}}},
        {700, {{"udpIdx", "0"}}},
        {700, {{"udpIdx", 1.0}}},
        {700, {{"udpIdx", 1}, {"addr", "127.0.0.1"}, {"port", 0}}},
        {700, {{"udpIdx", 1}, {"addr", "127.0.0.1"}, {"port", -1}, {"broadcast", false}}},
        {700, {{"udpIdx", 1}, {"addr", 1}, {"port", 0}, {"broadcast", false}}},
        {701, {}},
        {702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}}},
        {702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"data", "01"}}},
        {703, {{"udpIdx", 0}}},
        {704, {{"udpIdx", 0}, {"enable", true}, {"idx", 0}}},
        {704, {{"udpIdx", 0}, {"enable", 1}, {"group", "239.1.2.3"}, {"idx", 0}}},
        {705, {{"udpIdx", 0}, {"idx", 0}, {"ttl", 1.5}, {"loop", true}}},
        {705, {{"udpIdx", 0}, {"idx", -1}, {"ttl", 1}, {"loop", true}}},
        {706, {{"udpIdx", 0}}},
        {750, {}},
    };
    for (const auto& [code, request] : cases) {
        EXPECT_EQ(call(code, request).result, HandlerResult::Violation) << code << " " << request;
    }
}

TEST_F(UdpWorkTest, AbsentV6onlyMeansDualStack)
{
    // The three slots differ only in v6only: absent, true and of the wrong type. Unlike the
    // required fields, an optional one of the wrong type is no violation.
    open(0, "::", 0);
    open(1, "::", 0, {{"v6only", true}});
    open(2, "::", 0, {{"v6only", "yes"}});  // not a boolean: taken as absent
    TestSocket peer;
    // An IPv4 destination tells the modes apart: a dual-stack socket reaches it and reports 1
    // byte, while the IPv6-only socket in slot 1 cannot send and reports -1.
    for (const auto& [slot, reaches] : {std::pair{0, true}, {1, false}, {2, true}}) {
        const auto sent = call(702, {{"udpIdx", slot}, {"addr", "127.0.0.1"}, {"port", peer.port()}, {"data", "01"}});
        EXPECT_EQ(sent.reply["retval"], reaches ? 1 : -1) << "slot " << slot;
        // For slot 1 this waits out the peer's time-out, so it also proves that nothing arrived.
        EXPECT_EQ(peer.receive().has_value(), reaches) << "slot " << slot;
    }
}

}  // namespace
