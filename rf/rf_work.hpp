// The reader command group of a session: the six reader slots and the groups served on them, one line of
// RfWork's table each (the device commands 100..198, Mifare Classic 200..298 and page tags 1100..1198
// now; the other card groups join there).
#pragma once

#include <memory>

#include "protocol/envelope.hpp"
#include "rf/manager/reader_slots.hpp"

class Channel;

class RfWork {
public:
    explicit RfWork(std::shared_ptr<Channel> channel);
    // Destroys the managers: their loops stop and their device types are freed.
    virtual ~RfWork();
    RfWork(const RfWork&) = delete;
    RfWork& operator=(const RfWork&) = delete;

    // Codes 100..398, 500..698 and 800..1198; returns a HandlerResult. Runs on the connection's loop
    // thread.
    int work(GCODE code, const Json& request, Json& reply);

private:
    ReaderSlots slots_;
};
