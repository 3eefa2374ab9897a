#include "udp/udp_commands.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "codec/hex.hpp"
#include "udp/datagram_cipher.hpp"
#include "udp/socket_options.hpp"
#include "udp/udp_address.hpp"
#include "udp/udp_channel.hpp"

namespace {

constexpr GCODE kSend = 702;

using Type = Json::value_t;

int done(Json& reply, int err = ErrorCode::Ok)
{
    setError(reply, err);
    return HandlerResult::Reply;
}

// An interface index the kernel can take; larger values name no interface.
std::optional<std::uint32_t> interfaceIndex(const Json& request)
{
    const auto value = request["idx"].get<std::uint64_t>();
    if (value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// An integer field that fits an int; the field has passed hasField(..., number_integer).
std::optional<int> intValue(const Json& number)
{
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(high) ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    }
    const auto value = number.get<std::int64_t>();
    return value >= low && value <= high ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
}

}  // namespace

const Command<UdpWork::Handler> UdpWork::kCommands[] = {
    {700, &UdpWork::open},
    {701, &UdpWork::close},
    {702, &UdpWork::send},
    {703, &UdpWork::setKey},
    {704, &UdpWork::membership},
    {705, &UdpWork::multicastOptions},
    {706, &UdpWork::unicastInterface},
};

UdpWork::UdpWork(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

UdpWork::~UdpWork()
{
    for (auto& slot : slots_) {
        if (slot)
            slot->close();
    }
}

int UdpWork::work(GCODE code, const Json& request, Json& reply)
{
    if (!hasField(request, "udpIdx", Type::number_unsigned))
        return HandlerResult::Violation;
    const auto index = request["udpIdx"].get<std::uint64_t>();
    if (index >= kSlotCount)
        return done(reply, ErrorCode::BadIndex);
    const auto slot = static_cast<std::size_t>(index);
    if (!slots_[slot] && code >= kSend)
        return done(reply, ErrorCode::UdpNotStarted);
    const auto* command = findCommand(kCommands, code);
    if (command == nullptr)
        return unknownCommand("UdpComm", code, reply);
    return (this->*command->handler)(slot, request, reply);
}

int UdpWork::open(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "broadcast", Type::boolean) || !hasField(request, "addr", Type::string) ||
        !hasField(request, "port", Type::number_unsigned))
        return HandlerResult::Violation;
    if (slots_[slot]) {
        reply["retval"] = true;
        return done(reply);
    }
    reply["retval"] = false;
    const auto& addr = request["addr"].get_ref<const std::string&>();
    const auto port = request["port"].get<std::uint64_t>();
    const auto local = udp_address::makeEndpoint(addr, port);
    if (!local) {
        spdlog::warn("UdpComm {} open: bad address {} port {}", slot, addr, port);
        return done(reply);
    }
    const bool v6only = hasField(request, "v6only", Type::boolean) && request["v6only"].get<bool>();
    auto channel = std::make_shared<UdpChannel>(channel_->loop(), channel_, slot);
    if (!channel->open(*local, request["broadcast"].get<bool>(), v6only))
        return done(reply);
    slots_[slot] = std::move(channel);
    reply["retval"] = true;
    return done(reply);
}

int UdpWork::close(std::size_t slot, const Json&, Json& reply)
{
    if (slots_[slot]) {
        slots_[slot]->close();
        slots_[slot].reset();
    }
    return done(reply);
}

int UdpWork::send(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "addr", Type::string) || !hasField(request, "port", Type::number_unsigned) ||
        !hasField(request, "data", Type::string))
        return HandlerResult::Violation;
    if (!Dovrel::hexToBuf(request["data"].get_ref<const std::string&>(), payload_))
        return done(reply, ErrorCode::DataFormat);
    const auto destination = udp_address::makeEndpoint(request["addr"].get_ref<const std::string&>(),
                                                       request["port"].get<std::uint64_t>());
    if (!destination)
        return done(reply, ErrorCode::BadAddress);
    reply["retval"] = slots_[slot]->send(payload_, *destination);
    return done(reply);
}

int UdpWork::setKey(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "keyStr", Type::string))
        return HandlerResult::Violation;
    const auto& keyAndIv = request["keyStr"].get_ref<const std::string&>();
    if (keyAndIv.size() != DatagramCipher::kKeyAndIvLength)
        return done(reply, ErrorCode::KeyFormat);
    reply["retval"] = slots_[slot]->setKey(keyAndIv);
    return done(reply);
}

int UdpWork::membership(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "enable", Type::boolean) || !hasField(request, "group", Type::string) ||
        !hasField(request, "idx", Type::number_unsigned))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(request);
    auto& channel = *slots_[slot];
    reply["retval"] = index && socket_options::changeMembership(channel.nativeHandle(), request["enable"].get<bool>(),
                                                                request["group"].get_ref<const std::string&>(),
                                                                *index);
    return done(reply);
}

int UdpWork::multicastOptions(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "idx", Type::number_unsigned) || !hasField(request, "ttl", Type::number_integer) ||
        !hasField(request, "loop", Type::boolean))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(request);
    const auto ttl = intValue(request["ttl"]);
    auto& channel = *slots_[slot];
    reply["retval"] = index && ttl &&
                      socket_options::setMulticastSend(channel.nativeHandle(), channel.isIpv6(), channel.v6only(),
                                                       *index, *ttl, request["loop"].get<bool>());
    return done(reply);
}

int UdpWork::unicastInterface(std::size_t slot, const Json& request, Json& reply)
{
    if (!hasField(request, "idx", Type::number_unsigned))
        return HandlerResult::Violation;
    const auto index = interfaceIndex(request);
    auto& channel = *slots_[slot];
    reply["retval"] = index && socket_options::setUnicastInterface(channel.nativeHandle(), channel.isIpv6(),
                                                                   channel.v6only(), *index);
    return done(reply);
}
