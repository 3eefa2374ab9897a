#pragma once
// One UdpWork on a TestChannel; commands run on the channel's loop thread as the dispatcher runs them.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_socket.hpp"
#include "tests/unit/protocol/test_channel.hpp"
#include "udp/udp_commands.hpp"

struct Outcome {
    int result;
    Json reply;
};

class UdpWorkTest : public ::testing::Test {
protected:
    UdpWorkTest() :
        channel_(std::make_shared<TestChannel>()),
        work_(std::make_unique<UdpWork>(channel_))
    {
    }
    ~UdpWorkTest() override { destroyWork(); }

    Outcome call(GCODE code, const Json& fields)
    {
        // Through text, as a message arrives: the parser makes every non-negative number unsigned.
        const Json request = Json::parse(fields.dump());
        return channel_->onLoop([&] {
            Outcome outcome{0, Json::object()};
            outcome.result = work_->work(code, request, outcome.reply);
            return outcome;
        });
    }

    // 700 on `slot`; expects success.
    void open(unsigned slot, const std::string& addr, unsigned port, Json extra = Json::object())
    {
        extra.update({{"udpIdx", slot}, {"addr", addr}, {"port", port}, {"broadcast", false}});
        const auto outcome = call(700, extra);
        ASSERT_EQ(outcome.result, HandlerResult::Reply);
        ASSERT_EQ(outcome.reply["err"], 0);
        ASSERT_EQ(outcome.reply["retval"], true) << addr << ":" << port;
    }

    // As the server does when the connection goes: on the loop thread.
    void destroyWork()
    {
        if (work_)
            channel_->onLoop([this] {
                work_.reset();
                return 0;
            });
    }

    std::shared_ptr<TestChannel> channel_;
    std::unique_ptr<UdpWork> work_;
};
