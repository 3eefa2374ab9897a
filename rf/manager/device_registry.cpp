/*
 * Gives every caller the same registry, created on first use.
 */
#include "rf/manager/device_registry.hpp"

DeviceRegistry& deviceRegistry()
{
    static DeviceRegistry registry;
    return registry;
}
