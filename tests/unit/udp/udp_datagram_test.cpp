// Datagrams both ways through real sockets on the loopback interface.
#include <string>

#include <gtest/gtest.h>

#include "udp_fixture.hpp"

namespace {

// The form in which an event names an IPv4 sender: address, colon, port.
std::string hostText(unsigned port)
{
    return "127.0.0.1:" + std::to_string(port);
}

TEST_F(UdpWorkTest, ReceivedDatagramBecomesEvent700WithDataAndHost)
{
    const auto port = TestSocket::freePort();
    open(0, "127.0.0.1", port);
    TestSocket peer;
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, {0x0A, 0xFF}));

    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    // The whole object is compared, so an additional field would fail too. The host is the
    // sender's address and port, not those of the channel.
    EXPECT_EQ(*event, (Json{{"evt", 700}, {"data", "0AFF"}, {"host", hostText(peer.port())}}));

    // The event buffers are reused: a shorter datagram after a longer one carries only its own bytes.
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, {}));
    // A datagram without bytes still raises an event; it is not taken for "nothing received".
    const auto empty = channel_->nextFrame();
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)["data"], "");
}

TEST_F(UdpWorkTest, IPv6ChannelReportsBracketedHost)
{
    const auto port = TestSocket::freePort("::1");
    open(1, "::1", port, {{"v6only", true}});
    TestSocket peer("::1");
    ASSERT_TRUE(peer.sendTo("::1", port, {0x01}));
    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    // The brackets keep the colons of the address apart from the one before the port.
    EXPECT_EQ((*event)["host"], "[::1]:" + std::to_string(peer.port()));
    EXPECT_EQ((*event)["data"], "01");
}

TEST_F(UdpWorkTest, SendReadsSeparatedHexAndReportsByteCount)
{
    open(0, "127.0.0.1", 0);
    TestSocket peer;
    // Spaces and a 0x prefix are accepted between bytes, so this text is the three bytes 01 02 03.
    const auto sent = call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", peer.port()}, {"data", "01 02 0x03"}});
    EXPECT_EQ(sent.result, HandlerResult::Reply);
    EXPECT_EQ(sent.reply["err"], 0);
    EXPECT_EQ(sent.reply["retval"], 3);
    // Filled in by receive; it is the only way the test learns which port the kernel gave the
    // channel.
    std::uint16_t from = 0;
    EXPECT_EQ(peer.receive(&from), (Bytes{0x01, 0x02, 0x03}));

    // A channel opened without a local port is bound by its first send and receives the answer.
    ASSERT_TRUE(peer.sendTo("127.0.0.1", from, {0x42}));
    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"], "42");
}

TEST_F(UdpWorkTest, DualStackChannelReachesIPv4Destination)
{
    // Opened without v6only, so the IPv6 socket also carries IPv4. The destination is written as
    // plain IPv4 text and the channel has to convert it itself.
    open(2, "::", 0);
    TestSocket peer;
    const auto sent = call(702, {{"udpIdx", 2}, {"addr", "127.0.0.1"}, {"port", peer.port()}, {"data", "AB"}});
    EXPECT_EQ(sent.reply["retval"], 1);
    EXPECT_EQ(peer.receive(), (Bytes{0xAB}));
}

TEST_F(UdpWorkTest, SendFailureIsRetvalMinusOne)
{
    open(0, "127.0.0.1", 0);
    // IPv6 destination from an IPv4 socket, and a datagram larger than UDP allows.
    const auto wrongFamily = call(702, {{"udpIdx", 0}, {"addr", "::1"}, {"port", 9}, {"data", "01"}});
    EXPECT_EQ(wrongFamily.reply["err"], 0);
    EXPECT_EQ(wrongFamily.reply["retval"], -1);
    // 2 * 70000 digits are 70000 bytes, above the 65507 that an IPv4 UDP datagram can carry.
    const auto tooLarge =
        call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", std::string(2 * 70000, 'A')}});
    EXPECT_EQ(tooLarge.reply["retval"], -1);
}

TEST_F(UdpWorkTest, OpenOnOpenSlotKeepsFirstSocket)
{
    const auto first = TestSocket::freePort();
    open(3, "127.0.0.1", first);
    // The second open also answers retval true, which the helper asserts, but its port is ignored:
    // the datagram sent to the first port below still arrives.
    open(3, "127.0.0.1", TestSocket::freePort());
    TestSocket peer;
    ASSERT_TRUE(peer.sendTo("127.0.0.1", first, {0x07}));
    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"], "07");
}

TEST_F(UdpWorkTest, OpenThatCannotBindLeavesSlotClosedAndOthersWorking)
{
    // Holds its port for the whole test, so the first case below cannot bind to it.
    TestSocket taken;
    const auto port = TestSocket::freePort();
    open(0, "127.0.0.1", port);

    // In turn: a port in use, a name instead of a literal, an octet above 255 and a port above
    // 65535. Each is a normal reply with err 0 and retval false, not a violation.
    for (const auto& [addr, portNumber] : {std::pair<std::string, unsigned>{"127.0.0.1", taken.port()},
                                           {"localhost", 0},
                                           {"127.0.0.256", 0},
                                           {"127.0.0.1", 70000}}) {
        const auto refused = call(700, {{"udpIdx", 1}, {"addr", addr}, {"port", portNumber}, {"broadcast", true}});
        EXPECT_EQ(refused.result, HandlerResult::Reply);
        EXPECT_EQ(refused.reply["err"], 0);
        EXPECT_EQ(refused.reply["retval"], false) << addr << ":" << portNumber;
        // Error 111 is the answer of a closed slot, so the failed open left nothing half open in
        // slot 1.
        EXPECT_EQ(call(702, {{"udpIdx", 1}, {"addr", "127.0.0.1"}, {"port", 9}, {"data", ""}}).reply["err"], 111);
    }

    TestSocket peer;
    // Slot 0 was open throughout and must still receive after the failures in slot 1.
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, {0x01}));
    EXPECT_TRUE(channel_->nextFrame());
}

TEST_F(UdpWorkTest, CloseReleasesThePortAndIsHarmlessTwice)
{
    const auto port = TestSocket::freePort();
    open(4, "127.0.0.1", port);
    // The temporary socket cannot bind while the channel holds the port, and it is gone at the end
    // of the statement, so it does not disturb the later check.
    EXPECT_FALSE(TestSocket("127.0.0.1", port).bound());

    // The second round closes a slot that is already closed and must get the same reply, without a
    // retval.
    for (int round = 0; round < 2; ++round) {
        const auto closed = call(701, {{"udpIdx", 4}});
        EXPECT_EQ(closed.result, HandlerResult::Reply);
        EXPECT_EQ(closed.reply, (Json{{"err", 0}, {"msg", "完成"}}));
    }
    EXPECT_TRUE(TestSocket("127.0.0.1", port).bound());
    EXPECT_EQ(call(702, {{"udpIdx", 4}, {"addr", "127.0.0.1"}, {"port", port}, {"data", "01"}}).reply["err"], 111);
}

TEST_F(UdpWorkTest, DestroyingTheGroupOnItsLoopClosesEverySocketAtOnce)
{
    const auto first = TestSocket::freePort();
    const auto second = TestSocket::freePort();
    open(0, "127.0.0.1", first);
    open(5, "127.0.0.1", second);
    // Runs on the loop thread and returns when the group is gone, so both ports must be free at
    // once, without another turn of the loop.
    destroyWork();
    EXPECT_TRUE(TestSocket("127.0.0.1", first).bound());
    EXPECT_TRUE(TestSocket("127.0.0.1", second).bound());
}

TEST_F(UdpWorkTest, DestroyingTheGroupFromAnotherThreadClosesOnTheLoop)
{
    const auto port = TestSocket::freePort();
    open(0, "127.0.0.1", port);
    // Runs on the test's thread, unlike destroyWork. The fixture's destructor copes with the
    // pointer being empty afterwards.
    work_.reset();
    channel_->onLoop([] { return 0; });  // the close was queued on the loop ahead of this
    EXPECT_TRUE(TestSocket("127.0.0.1", port).bound());
}

TEST_F(UdpWorkTest, RefusedEventsAreDroppedAndReceivingGoesOn)
{
    const auto port = TestSocket::freePort();
    open(0, "127.0.0.1", port);
    TestSocket peer;
    channel_->setRefusing(true);
    constexpr int kFlood = 50;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(peer.sendTo("127.0.0.1", port, {0x01}));
    // All 50 must have been refused before refusing is switched off; otherwise a late 0x01 could
    // be accepted and become the next frame.
    ASSERT_TRUE(channel_->waitRefused(kFlood));
    channel_->setRefusing(false);
    // A different byte from the flood, so the event below can only belong to this datagram.
    ASSERT_TRUE(peer.sendTo("127.0.0.1", port, {0x03}));
    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"], "03");
}

}  // namespace
