// The reader command group of one session on emulated USB readers, with a recording connection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rf/rf_work.hpp"
#include "sim/usb/control.hpp"
#include "tests/unit/protocol/test_channel.hpp"

namespace manager_test {

using namespace std::chrono_literals;

inline sim::CardProfile card(sim::CardKind kind, std::vector<std::uint8_t> uid, bool present)
{
    sim::CardProfile profile;
    profile.kind = kind;
    profile.uid = std::move(uid);
    profile.present = present;
    return profile;
}

// Card 0: a Mifare 1K 01020304; card 1: an NTAG 04A1B2C3D4E5F6; both out of the field.
inline sim::Scenario twoCards()
{
    sim::Scenario scenario;
    scenario.cards = {card(sim::CardKind::mifare1k, {0x01, 0x02, 0x03, 0x04}, false),
                      card(sim::CardKind::ntag215, {0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}, false)};
    return scenario;
}

// The two cards as a PV reader reports them alone in the field: it answers only cascade level 1.
inline const Json kTag0 = {{"rf_type", 1}, {"uid", "01020304"}, {"atqa", 4}, {"sak", 8}};
inline const Json kTag1 = {{"rf_type", 1}, {"uid", "8804A1B2"}, {"atqa", 0x44}, {"sak", 0}};

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 2s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A session's reader group.
struct Session {
    std::shared_ptr<TestChannel> channel = std::make_shared<TestChannel>();
    std::unique_ptr<RfWork> work = std::make_unique<RfWork>(channel);

    // The handler's result; the reply object in `reply`.
    int call(GCODE code, Json request, Json& reply)
    {
        request["ack"] = "t";
        if (!request.contains("rfIdx"))
            request["rfIdx"] = 0;
        // Through text and back, so that numbers get the types the dispatcher's parser gives them.
        Json parsed;
        EXPECT_TRUE(parseJson(request.dump(), parsed));
        reply = {{"ack", "t"}};
        return work->work(code, parsed, reply);
    }

    // A command that must be answered at once.
    Json reply(GCODE code, Json request = Json::object())
    {
        Json answer;
        EXPECT_EQ(call(code, std::move(request), answer), HandlerResult::Reply) << "code " << code;
        return answer;
    }
};

class ManagerOnUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::detachAll();
        sim::resetCallCounts();
    }
    void TearDown() override
    {
        session.work.reset();
        sim::detachAll();
    }

    static void attach(std::uint8_t type, const sim::Scenario& scenario = {})
    {
        std::string error;
        ASSERT_TRUE(sim::attach(type, scenario, &error)) << error;
    }

    // A manager in slot `slot` with its reader open and the ISO 14443-A source enabled.
    static void openReader(Session& on, std::uint8_t type, int limit = 0, int slot = 0)
    {
        EXPECT_EQ(on.reply(100, {{"rfIdx", slot}, {"devType", type}})["err"], 0);
        EXPECT_EQ(on.reply(105, {{"rfIdx", slot}, {"open", false}})["retval"], 1);
        EXPECT_EQ(on.reply(113, {{"rfIdx", slot}, {"enable", true}, {"limit", limit}})["err"], 0);
    }

    // Wire activity of the PV HID reader: one output report per exchange.
    static int pvExchanges() { return sim::callCount("hid_write"); }

    // Waits until the loop has made at least `polls` more exchanges.
    static bool waitExchanges(int polls)
    {
        const int start = pvExchanges();
        return waitFor([&] { return pvExchanges() >= start + polls; });
    }

    Session session;
};

}  // namespace manager_test
