// The reader command group of a session: six reader slots, each empty or holding one reader manager,
// and the device commands 100..198 that create, open, configure and poll them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "protocol/envelope.hpp"

class Channel;
class RfReaderOne;

class RfWork {
public:
    static constexpr std::size_t kSlotCount = 6;

    explicit RfWork(std::shared_ptr<Channel> channel);
    // Destroys the managers: their loops stop and their device types are freed.
    virtual ~RfWork();
    RfWork(const RfWork&) = delete;
    RfWork& operator=(const RfWork&) = delete;

    // Codes 100..198; returns a HandlerResult. Runs on the connection's loop thread.
    int workRfReader(GCODE code, const Json& request, Json& reply);

private:
    using Command = int (RfWork::*)(RfReaderOne& manager, const Json& request, Json& reply);
    struct CommandEntry {
        GCODE code;
        Command command;
    };
    static const std::array<CommandEntry, 19> kCommands;

    int create(std::size_t slot, const Json& request, Json& reply);
    int deviceType(RfReaderOne& manager, const Json& request, Json& reply);
    int createDriver(RfReaderOne& manager, const Json& request, Json& reply);
    int setPort(RfReaderOne& manager, const Json& request, Json& reply);
    int keepPortOpen(RfReaderOne& manager, const Json& request, Json& reply);
    int open(RfReaderOne& manager, const Json& request, Json& reply);
    int close(RfReaderOne& manager, const Json& request, Json& reply);
    int setLeds(RfReaderOne& manager, const Json& request, Json& reply);
    int readVersion(RfReaderOne& manager, const Json& request, Json& reply);
    int rfMode(RfReaderOne& manager, const Json& request, Json& reply);
    int setRfType(RfReaderOne& manager, const Json& request, Json& reply);
    int beep(RfReaderOne& manager, const Json& request, Json& reply);
    int resetRf(RfReaderOne& manager, const Json& request, Json& reply);
    int typeASource(RfReaderOne& manager, const Json& request, Json& reply);
    int typeBSource(RfReaderOne& manager, const Json& request, Json& reply);
    int vicinitySource(RfReaderOne& manager, const Json& request, Json& reply);
    int findOnce(RfReaderOne& manager, const Json& request, Json& reply);
    int startFindId(RfReaderOne& manager, const Json& request, Json& reply);
    int stopFindId(RfReaderOne& manager, const Json& request, Json& reply);
    int resumeFindId(RfReaderOne& manager, const Json& request, Json& reply);

    std::shared_ptr<Channel> channel_;
    std::array<std::unique_ptr<RfReaderOne>, kSlotCount> slots_;
};
