#pragma once
// The connection's handler group of the ID-card commands (codes 401..404).
#include <memory>

#include "protocol/command_table.hpp"
#include "protocol/envelope.hpp"

class Channel;
class SdtApi;

class SdtApiWork {
public:
    explicit SdtApiWork(std::shared_ptr<Channel> channel);
    virtual ~SdtApiWork();
    int work(GCODE code, const Json& request, Json& reply);  // codes 401..404, returns a HandlerResult

private:
    using Handler = int (SdtApiWork::*)(const Json& request, Json& reply);
    static const Command<Handler> kCommands[];

    int open(const Json& request, Json& reply);
    int close(const Json& request, Json& reply);
    int cardPresent(const Json& request, Json& reply);
    int read(const Json& request, Json& reply);

    // Created by the first ID-card command, so a connection that never asks does not touch the reader.
    SdtApi& api();

    std::shared_ptr<Channel> channel_;
    std::unique_ptr<SdtApi> api_;
};
