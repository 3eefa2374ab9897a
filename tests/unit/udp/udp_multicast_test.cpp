// Multicast membership and interface options on the loopback interface.
#include <net/if.h>

#include <string>

#include <gtest/gtest.h>

#include "udp_fixture.hpp"

namespace {

// Looked up at run time, as interface numbers differ between machines. It is 0 if there is no
// interface "lo", and 0 means "any interface" in these commands.
const unsigned kLoopback = if_nametoindex("lo");
constexpr unsigned kNoSuchInterface = 999999;

// Adds helpers for code 704 and for a sender outside the channel, so that membership is tested by
// real delivery and not only by the reply.
class UdpMulticastTest : public UdpWorkTest {
protected:
    // Returns only retval. A refused membership still has err 0, so that is checked here for every
    // caller.
    Json membership(unsigned slot, bool enable, const std::string& group, unsigned idx)
    {
        const auto outcome = call(704, {{"udpIdx", slot}, {"enable", enable}, {"group", group}, {"idx", idx}});
        EXPECT_EQ(outcome.result, HandlerResult::Reply);
        EXPECT_EQ(outcome.reply["err"], 0);
        return outcome.reply["retval"];
    }

    // A datagram to `group` sent out of the loopback interface.
    void sendToGroup(const std::string& group, std::uint16_t port, std::uint8_t byte)
    {
        TestSocket sender;
        const in_addr loopback{htonl(INADDR_LOOPBACK)};
        // Without this option the routing table would choose the outgoing interface, and the
        // datagram might never reach a member that joined on loopback.
        ASSERT_EQ(setsockopt(sender.fd(), IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback), 0);
        ASSERT_TRUE(sender.sendTo(group, port, {byte}));
    }
};

TEST_F(UdpMulticastTest, IPv4GroupJoinedOnLoopbackDeliversUntilLeft)
{
    ASSERT_NE(kLoopback, 0u);
    const auto port = TestSocket::freePort();
    open(0, "0.0.0.0", port);

    // The IPv4-mapped IPv6 text names the same IPv4 group.
    for (const std::string group : {"239.1.2.3", "::ffff:239.1.2.3"}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(membership(0, true, group, kLoopback), true);
        sendToGroup("239.1.2.3", port, 0x5A);
        const auto event = channel_->nextFrame();
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["data"], "5A");

        // Leaving must name the same group and interface as the join. The byte 5B then differs
        // from the 5A before it, and no event may follow within 200 ms.
        EXPECT_EQ(membership(0, false, group, kLoopback), true);
        sendToGroup("239.1.2.3", port, 0x5B);
        EXPECT_FALSE(channel_->nextFrame(std::chrono::milliseconds(200)));
    }
    // Leaving a group that was never joined is the kernel's refusal.
    EXPECT_EQ(membership(0, false, "239.9.9.9", kLoopback), false);
}

TEST_F(UdpMulticastTest, MembershipFailuresAnswerRetvalFalse)
{
    open(0, "0.0.0.0", 0);
    // The group is valid here and only the interface is wrong; in the next two rows the group is
    // wrong and the interface is left open.
    EXPECT_EQ(membership(0, true, "239.1.2.3", kNoSuchInterface), false);
    EXPECT_EQ(membership(0, true, "not-a-group", 0), false);
    EXPECT_EQ(membership(0, true, "127.0.0.1", 0), false);  // not a multicast address
    EXPECT_EQ(membership(0, true, "239.1.2.3", 0), true);   // any interface
}

TEST_F(UdpMulticastTest, IPv6GroupJoinAndLeave)
{
    open(1, "::", 0, {{"v6only", true}});
    EXPECT_EQ(membership(1, true, "ff02::1:3", kLoopback), true);
    EXPECT_EQ(membership(1, false, "ff02::1:3", kLoopback), true);
    // The join with a valid index succeeded just before, so only the interface can be the cause of
    // this refusal.
    EXPECT_EQ(membership(1, true, "ff02::1:3", kNoSuchInterface), false);
}

TEST_F(UdpMulticastTest, SendOptionsForEachSocketFamily)
{
    open(0, "0.0.0.0", 0);
    open(1, "::", 0, {{"v6only", true}});
    open(2, "::", 0);
    // `ttl` is a Json so that the table can hold numbers wider than an int.
    struct Case {
        unsigned slot;
        unsigned idx;
        Json ttl;
        bool expected;
    };
    // 256 is one above the largest TTL of 255. The low 32 bits of 1 << 40 are all zero, so cutting
    // it to an int before the range check would give the legal value 0 and a wrong success. Slot 2
    // is dual-stack and must pass and fail like the other two.
    const Case cases[] = {
        {0, kLoopback, 1, true},          {0, 0, 32, true},
        {0, kNoSuchInterface, 1, false},  {0, kLoopback, 256, false},  // TTL out of range
        {0, kLoopback, 1ll << 40, false}, {1, kLoopback, 4, true},
        {1, kNoSuchInterface, 4, false},  {2, kLoopback, 4, true},
        {2, kNoSuchInterface, 4, false},
    };
    for (const auto& c : cases) {
        const auto outcome = call(705, {{"udpIdx", c.slot}, {"idx", c.idx}, {"ttl", c.ttl}, {"loop", true}});
        EXPECT_EQ(outcome.reply["err"], 0);
        EXPECT_EQ(outcome.reply["retval"], c.expected) << "slot " << c.slot << " idx " << c.idx << " ttl " << c.ttl;
    }
}

// The TTL the datagram arrived with, read from the control data of IP_RECVTTL; -1 when none came.
int receiveTtl(int fd)
{
    // One byte is enough, since only the control data matters here.
    std::uint8_t byte = 0;
    iovec data{&byte, 1};
    // CMSG_SPACE counts the header and padding as well as the int, and the alignment lets the
    // buffer be read through cmsghdr pointers.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The descriptor comes from a TestSocket, so its time-out applies and a lost datagram ends
    // here instead of blocking.
    if (recvmsg(fd, &message, 0) < 0)
        return -1;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_TTL)
            return *reinterpret_cast<const int*>(CMSG_DATA(header));
    }
    return -1;
}

TEST_F(UdpMulticastTest, SendOptionsPickInterfaceAndTtl)
{
    // A group member on the loopback interface only: the datagram reaches it only when the channel
    // sends out of that interface.
    TestSocket member("0.0.0.0");
    // Group first, then the local interface given by its address, both in network byte order.
    const ip_mreq request{{inet_addr("239.1.2.4")}, {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(setsockopt(member.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request), 0);
    // Must be set before the datagram arrives, as the kernel attaches the TTL only for sockets
    // that asked for it.
    const int on = 1;
    ASSERT_EQ(setsockopt(member.fd(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on), 0);

    open(3, "0.0.0.0", 0);
    // The options apply to later sends, so 705 comes before 702. A TTL of 7 differs from the
    // multicast default of 1, so the value seen at the member can only come from this call.
    ASSERT_EQ(call(705, {{"udpIdx", 3}, {"idx", kLoopback}, {"ttl", 7}, {"loop", true}}).reply["retval"], true);
    ASSERT_EQ(
        call(702, {{"udpIdx", 3}, {"addr", "239.1.2.4"}, {"port", member.port()}, {"data", "77"}}).reply["retval"], 1);
    EXPECT_EQ(receiveTtl(member.fd()), 7);
}

TEST_F(UdpMulticastTest, UnicastInterfaceForEachSocketFamily)
{
    open(0, "127.0.0.1", 0);
    open(1, "::1", 0, {{"v6only", true}});
    open(2, "::", 0);
    for (const unsigned slot : {0u, 1u, 2u}) {
        // Index 0 names no interface and is accepted; an unknown index is refused on all three
        // kinds of socket.
        for (const auto& [idx, expected] : {std::pair{kLoopback, true}, {0u, true}, {kNoSuchInterface, false}}) {
            const auto outcome = call(706, {{"udpIdx", slot}, {"idx", idx}});
            EXPECT_EQ(outcome.reply["err"], 0);
            EXPECT_EQ(outcome.reply["retval"], expected) << "slot " << slot << " idx " << idx;
        }
    }
    // Bound to the loopback interface, the channel still reaches a loopback peer.
    ASSERT_EQ(call(706, {{"udpIdx", 0}, {"idx", kLoopback}}).reply["retval"], true);
    TestSocket peer;
    EXPECT_EQ(call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", peer.port()}, {"data", "01"}}).reply["retval"],
              1);
    EXPECT_EQ(peer.receive(), (Bytes{0x01}));
}

}  // namespace
