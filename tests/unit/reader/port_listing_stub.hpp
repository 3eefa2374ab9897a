// Stand-in for the serial library's port listing: pseudo-terminals are never
// listed by the system, so tests say which ports the listing reports.
#pragma once

#include <serial.h>

#include <vector>

namespace port_listing_stub {

void setPorts(std::vector<serial::PortInfo> ports);
int listCalls();
void reset();

// A listing entry for a CH340 bridge, as the system reports its hardware ID.
serial::PortInfo ch340Port(const std::string& path);
serial::PortInfo plainPort(const std::string& path);

}  // namespace port_listing_stub
