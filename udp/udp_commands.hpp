#pragma once
// The UDP command group of a session (codes 700..798): six channels, each a UDP socket on the
// connection's own event loop whose datagrams are pushed to the page as `evt` 700.
#include <array>
#include <cstddef>
#include <memory>

#include "codec/buffer.hpp"
#include "protocol/channel.hpp"
#include "protocol/command_table.hpp"
#include "protocol/envelope.hpp"

class UdpChannel;

class UdpWork {
public:
    static constexpr std::size_t kSlotCount = 6;

    explicit UdpWork(std::shared_ptr<Channel> channel);
    virtual ~UdpWork();  // closes every socket at once
    UdpWork(const UdpWork&) = delete;
    UdpWork& operator=(const UdpWork&) = delete;

    // Codes 700..798; returns a HandlerResult. Must run on the connection's loop thread.
    int work(GCODE code, const Json& request, Json& reply);

private:
    using Handler = int (UdpWork::*)(std::size_t slot, const Json& request, Json& reply);
    static const Command<Handler> kCommands[];

    int open(std::size_t slot, const Json& request, Json& reply);
    int close(std::size_t slot, const Json& request, Json& reply);
    int send(std::size_t slot, const Json& request, Json& reply);
    int setKey(std::size_t slot, const Json& request, Json& reply);
    int membership(std::size_t slot, const Json& request, Json& reply);
    int multicastOptions(std::size_t slot, const Json& request, Json& reply);
    int unicastInterface(std::size_t slot, const Json& request, Json& reply);

    std::shared_ptr<Channel> channel_;
    std::array<std::shared_ptr<UdpChannel>, kSlotCount> slots_;  // empty = channel closed
    Dovrel::StdBuf payload_;                                     // the bytes of code 702, reused between sends
};
