#pragma once
// One UDP endpoint of a session: a socket on the connection's event loop that pushes every datagram it
// receives to the page, optionally through the channel's AES-128-CBC cipher. Commands and receive
// handlers run on that one loop thread, so the state below needs no lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "codec/buffer.hpp"
#include "platform/socket_options.hpp"
#include "protocol/envelope.hpp"
#include "udp/datagram_cipher.hpp"

class Channel;

class UdpChannel : public std::enable_shared_from_this<UdpChannel> {
public:
    // The largest UDP payload (IPv6 without jumbograms); one buffer of this size is reused for every
    // datagram.
    static constexpr std::size_t kMaxDatagram = 65527;

    UdpChannel(boost::asio::io_context& loop, std::weak_ptr<Channel> events, std::size_t slot);
    UdpChannel(const UdpChannel&) = delete;
    UdpChannel& operator=(const UdpChannel&) = delete;

    // Creates the socket for the family of `local`, sets IPV6_V6ONLY and SO_BROADCAST, binds when the
    // port is not 0, and starts receiving. False (logged) when the socket cannot be made or bound.
    bool open(const boost::asio::ip::udp::endpoint& local, bool broadcast, bool v6only);

    // Closes the socket on the loop thread: at once when called there or when the loop no longer runs,
    // otherwise as the loop's next job. Pending receives end without touching the page.
    void close();

    // Sends `payload` (encrypted in place first when a key is set) as one datagram; the byte count, or
    // -1 when it could not be encrypted or sent.
    int send(Dovrel::IBuffer& payload, const boost::asio::ip::udp::endpoint& destination);

    // Key bytes 0..15 and IV bytes 16..31 of a 32-byte text; false (previous key kept) when the cipher
    // cannot be set up.
    bool setKey(std::string_view keyAndIv);

    platform::NativeSocket nativeHandle();
    bool isIpv6() const { return ipv6_; }
    bool v6only() const { return v6only_; }

private:
    void receiveNext();
    void onReceive(const boost::system::error_code& ec, std::size_t length);
    void deliver(std::size_t length);
    void closeNow();

    boost::asio::io_context& loop_;
    boost::asio::ip::udp::socket socket_;
    std::weak_ptr<Channel> events_;
    std::size_t slot_;
    bool ipv6_ = false;
    bool v6only_ = false;
    std::unique_ptr<DatagramCipher> cipher_;  // set: payloads are encrypted

    // Receive side, reused for every datagram: the raw bytes, the sender, the event and its text.
    std::array<std::uint8_t, kMaxDatagram> received_{};
    boost::asio::ip::udp::endpoint sender_;
    Json event_;
    std::string* eventData_ = nullptr;
    std::string* eventHost_ = nullptr;
    std::string eventText_;
    std::uint64_t refused_ = 0;
    std::uint64_t undecryptable_ = 0;
};
