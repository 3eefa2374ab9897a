/*
 * Maps numbered JSON commands onto a fixed set of socket slots. work() validates the slot index,
 * requires an open slot for most codes, and dispatches through a member-function table to a
 * handler that reads its fields and calls the slot's channel. A missing or mistyped field returns
 * Violation, whereas a well-formed request that cannot be carried out gets a reply, with either an
 * error code or a false or negative `retval`. A slot is filled only by a successful open and
 * emptied by close, so handlers behind the check can dereference it.
 */
#include "udp/udp_commands.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "codec/hex.hpp"
#include "protocol/request_fields.hpp"
#include "udp/datagram_cipher.hpp"
#include "udp/socket_options.hpp"
#include "udp/udp_address.hpp"
#include "udp/udp_channel.hpp"

namespace {

// Also the boundary in work(): codes from here up need an open slot, lower ones run on an empty
// slot too.
constexpr GCODE kSend = 702;

// The default matters: a handler that stores `retval` false and calls this without a code still
// answers Ok.
int done(Json& reply, int err = ErrorCode::Ok)
{
    setError(reply, err);
    return HandlerResult::Reply;
}

// An interface index the kernel can take; larger values name no interface.
std::optional<std::uint32_t> interfaceIndex(std::uint64_t value)
{
    // A plain cast would turn 4294967296 into 0, which means "any interface" to the socket
    // options.
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// An integer field that fits an int; the field has passed hasField(..., number_integer).
std::optional<int> intValue(const Json& number)
{
    std::int64_t value = 0;
    if (!readInRange(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value))
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

// A new command that uses its slot needs a code of at least 702, or must test for an empty slot
// itself as open and close do.
const Command<UdpWork::Handler> UdpWork::kCommands[] = {
    {700, &UdpWork::open},
    {701, &UdpWork::close},
    {kSend, &UdpWork::send},
    {703, &UdpWork::setKey},
    {704, &UdpWork::membership},
    {705, &UdpWork::multicastOptions},
    {706, &UdpWork::unicastInterface},
};

UdpWork::UdpWork(std::shared_ptr<Channel> channel) :
    channel_(std::move(channel))
{
}

UdpWork::~UdpWork()
{
    // Releasing the pointers would not be enough, because each pending receive holds its own
    // reference to its channel.
    for (auto& slot : slots_) {
        if (slot)
            slot->close();
    }
}

int UdpWork::work(GCODE code, const Json& request, Json& reply)
{
    std::uint64_t index = 0;
    if (!readUnsigned(request, "udpIdx", index))
        return HandlerResult::Violation;
    // Valid indexes are 0 to 5; 6 is answered with BadIndex, while an unreadable index is a
    // Violation.
    if (index >= kSlotCount)
        return done(reply, ErrorCode::BadIndex);
    const auto slot = static_cast<std::size_t>(index);
    // Comes before the table lookup, so an unknown code above 702 on an empty slot is answered
    // with UdpNotStarted.
    if (!slots_[slot] && code >= kSend)
        return done(reply, ErrorCode::UdpNotStarted);
    const auto* command = findCommand(kCommands, code);
    if (command == nullptr)
        return unknownCommand("UdpComm", code, reply);
    return (this->*command->handler)(slot, request, reply);
}

int UdpWork::open(std::size_t slot, const Json& request, Json& reply)
{
    bool broadcast = false;
    std::string_view addr;
    std::uint64_t port = 0;
    if (!readBool(request, "broadcast", broadcast) || !readString(request, "addr", addr) ||
        !readUnsigned(request, "port", port))
        return HandlerResult::Violation;
    // An open slot keeps its socket, and the new address and flags are ignored; to change them,
    // close the slot first.
    if (slots_[slot]) {
        reply["retval"] = true;
        return done(reply);
    }
    // Set early to cover both failure returns below, which answer Ok with `retval` false.
    reply["retval"] = false;
    const auto local = udp_address::makeEndpoint(addr, port);
    if (!local) {
        spdlog::warn("UdpComm {} open: bad address {} port {}", slot, addr, port);
        return done(reply);
    }
    auto channel = std::make_shared<UdpChannel>(channel_->loop(), channel_, slot);
    if (!channel->open(*local, broadcast, optionalBool(request, "v6only")))
        return done(reply);
    // Stored only after open() succeeded; a channel that failed is released on return and the slot
    // stays empty.
    slots_[slot] = std::move(channel);
    reply["retval"] = true;
    return done(reply);
}

int UdpWork::close(std::size_t slot, const Json&, Json& reply)
{
    if (slots_[slot]) {
        slots_[slot]->close();
        // Drops only the slot's reference; a posted close or a pending receive may keep the object
        // a little longer. The slot can be reopened immediately.
        slots_[slot].reset();
    }
    return done(reply);
}

int UdpWork::send(std::size_t slot, const Json& request, Json& reply)
{
    std::string_view addr;
    std::uint64_t port = 0;
    std::string_view data;
    if (!readString(request, "addr", addr) || !readUnsigned(request, "port", port) ||
        !readString(request, "data", data))
        return HandlerResult::Violation;
    // Refills the shared buffer for each send, which is necessary because encryption overwrites it
    // in place. Bad hex is reported ahead of a bad address.
    if (!Dovrel::hexToBuf(data, payload_))
        return done(reply, ErrorCode::DataFormat);
    const auto destination = udp_address::makeEndpoint(addr, port);
    if (!destination)
        return done(reply, ErrorCode::BadAddress);
    // With a key set this counts the encrypted bytes, not those in `data`; a failed send gives -1
    // under an Ok code.
    reply["retval"] = slots_[slot]->send(payload_, *destination);
    return done(reply);
}

int UdpWork::setKey(std::size_t slot, const Json& request, Json& reply)
{
    std::string_view keyAndIv;
    if (!readString(request, "keyStr", keyAndIv))
        return HandlerResult::Violation;
    // A wrong length is an error code, whereas a cipher that cannot be set up gives `retval` false
    // and leaves the old key active.
    if (keyAndIv.size() != DatagramCipher::kKeyAndIvLength)
        return done(reply, ErrorCode::KeyFormat);
    reply["retval"] = slots_[slot]->setKey(keyAndIv);
    return done(reply);
}

int UdpWork::membership(std::size_t slot, const Json& request, Json& reply)
{
    bool enable = false;
    std::string_view group;
    std::uint64_t idx = 0;
    if (!readBool(request, "enable", enable) || !readString(request, "group", group) ||
        !readUnsigned(request, "idx", idx))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(idx);
    auto& channel = *slots_[slot];
    // `index` tests whether a value is present, not whether it is nonzero, so interface 0 still
    // reaches the call. An oversized index gives false without touching the socket.
    reply["retval"] = index && socket_options::changeMembership(channel.nativeHandle(), enable, group, *index);
    return done(reply);
}

int UdpWork::multicastOptions(std::size_t slot, const Json& request, Json& reply)
{
    std::uint64_t idx = 0;
    bool loop = false;
    // The type check on `ttl` must stay ahead of request["ttl"] below, since reading a missing key
    // from a const JSON object is undefined.
    if (!readUnsigned(request, "idx", idx) || !hasField(request, "ttl", Json::value_t::number_integer) ||
        !readBool(request, "loop", loop))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(idx);
    const auto ttl = intValue(request["ttl"]);
    auto& channel = *slots_[slot];
    // A `ttl` beyond the int range ends here as false, while one of the wrong type was already a
    // Violation.
    reply["retval"] = index && ttl &&
                      socket_options::setMulticastSend(channel.nativeHandle(), channel.isIpv6(), channel.v6only(),
                                                       *index, *ttl, loop);
    return done(reply);
}

int UdpWork::unicastInterface(std::size_t slot, const Json& request, Json& reply)
{
    std::uint64_t idx = 0;
    if (!readUnsigned(request, "idx", idx))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(idx);
    auto& channel = *slots_[slot];
    // The family flags come from the channel as recorded at open, so the caller sends only the
    // index.
    reply["retval"] = index && socket_options::setUnicastInterface(channel.nativeHandle(), channel.isIpv6(),
                                                                   channel.v6only(), *index);
    return done(reply);
}
