/*
 * Defines serial::list_ports() so that its callers get the ports a test last stored, while
 * counting how often they ask. One mutex guards list and counter. Both outlive a single test, so
 * without reset() one test's ports and calls show up in the next.
 */
#include "tests/unit/reader/port_listing_stub.hpp"

#include <mutex>

namespace {
std::mutex stubMutex;
std::vector<serial::PortInfo> listed;
int calls = 0;
}  // namespace

namespace serial {
std::vector<PortInfo> list_ports()
{
    std::lock_guard lock(stubMutex);
    ++calls;
    return listed;
}
}  // namespace serial

namespace port_listing_stub {

void setPorts(std::vector<serial::PortInfo> ports)
{
    std::lock_guard lock(stubMutex);
    listed = std::move(ports);
}

int listCalls()
{
    std::lock_guard lock(stubMutex);
    return calls;
}

void reset()
{
    std::lock_guard lock(stubMutex);
    listed.clear();
    calls = 0;
}

serial::PortInfo ch340Port(const std::string& path)
{
    return {path, "USB-SERIAL CH340", "USB VID:PID=1a86:7523"};
}

serial::PortInfo plainPort(const std::string& path)
{
    return {path, "pseudo-terminal", "n/a"};
}

}  // namespace port_listing_stub
