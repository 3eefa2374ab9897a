// The devices plugged in, as the stand-in functions find them, and the count of stand-in calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/usb/device.hpp"

namespace sim::registry {

// The plugged device with these ids; null when none is.
std::shared_ptr<Device> find(std::uint16_t vendor, std::uint16_t product);
// Every plugged device, in the order of their device types.
std::vector<std::shared_ptr<Device>> plugged();
void noteCall(const char* function);

}  // namespace sim::registry
