/*
 * Hands out one shared registry, built on the first call.
 */
#include "rf/device_registry.hpp"

DeviceRegistry& deviceRegistry() {
    static DeviceRegistry registry;
    return registry;
}
