/*
 * Keeps one UDP socket receiving: open() starts an asynchronous receive, and its completion passes
 * through onReceive() and deliver(), which decrypts, hex-encodes and pushes the event, before the
 * next receive starts. With one receive pending at a time, a single buffer, sender and event
 * object can serve every datagram. The pending handler owns a reference to the channel, so the
 * object must be held by a shared_ptr before open(), and dropping that pointer does not stop it;
 * close() does. Sends are synchronous and share the cipher with the receive side.
 */
#include "udp/udp_channel.hpp"

#include <spdlog/spdlog.h>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include "codec/hex.hpp"
#include "protocol/channel.hpp"
#include "udp/udp_address.hpp"

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr int kReceiveEvent = 700;

// Errors that a later datagram can still follow (ICMP reports, short memory); anything else ends the
// receive loop of the channel.
bool receiveCanContinue(const boost::system::error_code& ec)
{
    namespace error = asio::error;
    // An aborted receive is not listed because onReceive() handles it before asking here.
    return ec == error::connection_refused || ec == error::connection_reset || ec == error::host_unreachable ||
           ec == error::network_unreachable || ec == error::no_buffer_space || ec == error::message_size ||
           ec == error::interrupted || ec == error::would_block;
}

}  // namespace

// The connection is held weakly, so a pending receive cannot keep it alive.
UdpChannel::UdpChannel(asio::io_context& loop, std::weak_ptr<Channel> events, std::size_t slot) :
    loop_(loop),
    socket_(loop),
    events_(std::move(events)),
    slot_(slot),
    event_{{"evt", kReceiveEvent}, {"data", ""}, {"host", ""}}
{
    // The event object keeps its three keys; per datagram only the two texts are rewritten in place.
    eventData_ = &event_["data"].get_ref<std::string&>();
    // Both pointers lead into event_, so these two values must stay strings and must not be
    // assigned or erased through the JSON object.
    eventHost_ = &event_["host"].get_ref<std::string&>();
}

bool UdpChannel::open(const udp::endpoint& local, bool broadcast, bool v6only)
{
    boost::system::error_code ec;
    socket_.open(local.protocol(), ec);
    if (ec) {
        spdlog::warn("UdpComm {} socket fail: {}", slot_, ec.message());
        return false;
    }
    // Remembered for send(), which maps IPv4 destinations when this is set.
    ipv6_ = local.address().is_v6();
    v6only_ = v6only;
    // Meaningless on an IPv4 socket; the kernel's refusal there is expected.
    socket_.set_option(asio::ip::v6_only(v6only), ec);
    // With port 0 the address only selects the family, and the kernel assigns a local port at the
    // first send.
    if (local.port() != 0) {
        socket_.bind(local, ec);
        if (ec) {
            spdlog::warn("UdpComm {} bind {}:{} fail: {}", slot_, local.address().to_string(), local.port(),
                         ec.message());
            // Logged before this call, because close() overwrites ec.
            socket_.close(ec);
            return false;
        }
    }
    socket_.set_option(asio::socket_base::broadcast(broadcast), ec);
    // Sends never block the loop: a full send buffer is a failed send.
    socket_.non_blocking(true, ec);
    receiveNext();
    return true;
}

void UdpChannel::close()
{
    // A stopped loop would not run a posted job, so the socket is closed directly in that case.
    if (loop_.get_executor().running_in_this_thread() || loop_.stopped()) {
        closeNow();
        return;
    }
    // The captured pointer keeps the channel alive until the job runs, even if the caller drops
    // its own right after close().
    asio::post(loop_, [self = shared_from_this()] { self->closeNow(); });
}

void UdpChannel::closeNow()
{
    // A repeated close ends here, so the drop summary is logged at most once.
    if (!socket_.is_open())
        return;
    boost::system::error_code ec;
    socket_.close(ec);
    // send() no longer encrypts once this is gone, but the socket is closed by then.
    cipher_.reset();
    if (refused_ != 0 || undecryptable_ != 0)
        spdlog::warn("UdpComm {} closed; dropped {} datagrams the connection refused, {} that did not decrypt", slot_,
                     refused_, undecryptable_);
}

platform::NativeSocket UdpChannel::nativeHandle()
{
    return socket_.native_handle();
}

bool UdpChannel::setKey(std::string_view keyAndIv)
{
    auto cipher = DatagramCipher::create(keyAndIv);
    if (!cipher)
        return false;
    // Replaced only after the new cipher exists; it then applies to both directions, starting with
    // the next datagram.
    cipher_ = std::move(cipher);
    return true;
}

int UdpChannel::send(Dovrel::IBuffer& payload, const udp::endpoint& destination)
{
    if (cipher_ && !cipher_->encrypt(payload)) {
        // Never put the plain bytes on the wire of an encrypted channel.
        spdlog::warn("UdpComm {} encrypt fail, {} bytes not sent", slot_, payload.size());
        return -1;
    }
    boost::system::error_code ec;
    const std::size_t sent = socket_.send_to(asio::buffer(payload.data(), payload.size()),
                                             udp_address::forSocketFamily(destination, ipv6_), 0, ec);
    if (ec) {
        spdlog::warn("UdpComm {} send to {}:{} fail: {}", slot_, destination.address().to_string(), destination.port(),
                     ec.message());
        return -1;
    }
    return static_cast<int>(sent);
}

void UdpChannel::receiveNext()
{
    // received_ and sender_ belong to this operation until its handler runs, so nothing else may
    // write to them meanwhile.
    socket_.async_receive_from(asio::buffer(received_), sender_,
                               [self = shared_from_this()](const boost::system::error_code& ec, std::size_t length) {
                                   self->onReceive(ec, length);
                               });
}

void UdpChannel::onReceive(const boost::system::error_code& ec, std::size_t length)
{
    // A receive that finished just before the close can still arrive with a success code; the
    // is_open() test catches it.
    if (ec == asio::error::operation_aborted || !socket_.is_open())
        return;
    if (!ec)
        deliver(length);
    else if (!receiveCanContinue(ec)) {
        spdlog::error("UdpComm {} receive fail, channel stops receiving: {}", slot_, ec.message());
        // Without a new receive the handler's reference ends, yet the socket stays open and can
        // still send.
        return;
    }
    receiveNext();
}

void UdpChannel::deliver(std::size_t length)
{
    Dovrel::BindBuf bytes(received_.data(), static_cast<std::uint32_t>(received_.size()),
                          static_cast<std::uint32_t>(length));
    if (cipher_ && !cipher_->decrypt(bytes)) {
        // Bytes that are no ciphertext of this key would reach the page as garbage: drop them.
        if (undecryptable_++ == 0)
            spdlog::warn("UdpComm {} drops datagrams that do not decrypt (first from {})", slot_,
                         sender_.address().to_string());
        return;
    }
    Dovrel::bufToHex(bytes.data(), bytes.size(), *eventData_, true);
    // Must run before the next receive starts, since that one overwrites sender_.
    udp_address::peerText(sender_, *eventHost_);
    // The counter is reached only when the push fails, and its old value is 0 just for the first
    // refusal: one warning now, the total at close.
    if (!sendJson(events_.lock(), event_, eventText_) && refused_++ == 0)
        spdlog::warn("UdpComm {} drops datagrams: the connection refuses events", slot_);
}
