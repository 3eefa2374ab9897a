// The device types in use by the reader managers of the whole process: two managers, of the same
// session or of different ones, never drive the same kind of device at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

struct DeviceRegistry {
    // Held for a whole reader open, so that opens in the process run one at a time.
    std::mutex mutex;
    std::map<std::uint8_t, bool> inUse;
};

DeviceRegistry& deviceRegistry();
