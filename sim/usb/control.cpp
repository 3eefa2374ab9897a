#include "sim/usb/control.hpp"

#include <map>
#include <mutex>
#include <string>

#include "sim/usb/device.hpp"
#include "sim/usb/registry.hpp"

namespace sim {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::uint8_t, std::shared_ptr<Device>> devices;
    // The transparent comparator lets callCount search with a string_view without building a
    // std::string.
    std::map<std::string, int, std::less<>> calls;
};

Registry& registryState()
{
    static Registry registry;
    return registry;
}

std::shared_ptr<Device> deviceOf(std::uint8_t deviceType)
{
    // The pointer is copied out under the lock, so the device stays alive even if another thread
    // detaches it right after.
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    const auto it = r.devices.find(deviceType);
    return it == r.devices.end() ? nullptr : it->second;
}

// Runs `fn` on the device under its lock; false when no device of that type was attached.
template <typename Fn>
bool withDevice(std::uint8_t deviceType, Fn&& fn)
{
    // The registry lock is already released here, so a slow `fn` does not hold up lookups of other
    // devices.
    const auto device = deviceOf(deviceType);
    if (!device)
        return false;
    std::lock_guard lock(device->mutex());
    fn(*device);
    return true;
}

}  // namespace

namespace registry {

std::shared_ptr<Device> find(std::uint16_t vendor, std::uint16_t product)
{
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    // The map is ordered by type, so the lowest type wins if two devices share an ID pair. The
    // device lock is taken while the registry lock is held, so code holding a device's mutex must
    // not call into the registry, or the two can deadlock.
    for (const auto& [type, device] : r.devices) {
        std::lock_guard deviceLock(device->mutex());
        if (device->plugged() && device->matches(vendor, product))
            return device;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Device>> plugged()
{
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<Device>> devices;
    for (const auto& [type, device] : r.devices) {
        std::lock_guard deviceLock(device->mutex());
        if (device->plugged())
            devices.push_back(device);
    }
    return devices;
}

void noteCall(const char* function)
{
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    ++r.calls[function];
}

}  // namespace registry

bool attach(std::uint8_t deviceType, const Scenario& scenario, std::string* error)
{
    // Built before the old device is touched, so an unsupported type leaves the registry as it
    // was.
    auto device = makeDevice(deviceType, std::make_shared<Field>(scenario), scenario.ksLineSpeed);
    if (!device) {
        if (error)
            *error = "no USB device stands behind device type " + std::to_string(deviceType);
        return false;
    }
    // Marks the old device unplugged so that its open handles fail; overwriting the map entry
    // alone would leave them working. It must precede the lock below, because detach takes the
    // same non-recursive mutex.
    detach(deviceType);
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    r.devices[deviceType] = std::move(device);
    return true;
}

void detach(std::uint8_t deviceType)
{
    auto& r = registryState();
    std::shared_ptr<Device> device;
    {
        // The entry is moved out and this lock dropped before the device is locked, so waiting for
        // a running transfer does not block the registry.
        std::lock_guard lock(r.mutex);
        const auto it = r.devices.find(deviceType);
        if (it == r.devices.end())
            return;
        device = std::move(it->second);
        r.devices.erase(it);
    }
    std::lock_guard lock(device->mutex());
    device->unplug();
}

void detachAll()
{
    for (std::uint8_t type : {kLxHid, kTdCh9326, kPvHid, kKsCh340})
        detach(type);
}

bool unplugAfter(std::uint8_t deviceType, int transfers)
{
    // With 2, two more operations go through and the third finds the device gone; 0 fails the very
    // next one, and a negative number lifts the limit.
    return withDevice(deviceType, [&](Device& d) { d.unplugAfter(transfers); });
}

bool denyAccess(std::uint8_t deviceType, bool denied)
{
    return withDevice(deviceType, [&](Device& d) { d.denyAccess(denied); });
}

bool setAnswering(std::uint8_t deviceType, bool answering)
{
    return withDevice(deviceType, [&](Device& d) { d.frontEnd().setAnswering(answering); });
}

bool injectFault(std::uint8_t deviceType, AnswerFault fault)
{
    return withDevice(deviceType, [&](Device& d) { d.frontEnd().injectFault(fault); });
}

std::shared_ptr<Field> field(std::uint8_t deviceType)
{
    const auto device = deviceOf(deviceType);
    return device ? device->field() : nullptr;
}

std::optional<DeviceStatus> status(std::uint8_t deviceType)
{
    std::optional<DeviceStatus> s;
    // A device that used up its budget is still in the map and reports plugged = false; a detached
    // one gives nullopt.
    withDevice(deviceType, [&](Device& d) { s = d.status(); });
    return s;
}

std::vector<Transfer> transfers(std::uint8_t deviceType)
{
    std::vector<Transfer> out;
    withDevice(deviceType, [&](Device& d) {
        // transfers() returns a copy, so it is named here to make begin() and end() belong to the
        // same deque.
        const auto log = d.transfers();
        out.assign(log.begin(), log.end());
    });
    return out;
}

std::vector<Bytes> frames(std::uint8_t deviceType)
{
    std::vector<Bytes> out;
    withDevice(deviceType, [&](Device& d) { out.assign(d.frontEnd().frames().begin(), d.frontEnd().frames().end()); });
    return out;
}

void clearLogs(std::uint8_t deviceType)
{
    withDevice(deviceType, [&](Device& d) {
        d.clearTransfers();
        d.frontEnd().clearFrames();
    });
}

int callCount(std::string_view function)
{
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    const auto it = r.calls.find(function);
    return it == r.calls.end() ? 0 : it->second;
}

void resetCallCounts()
{
    auto& r = registryState();
    std::lock_guard lock(r.mutex);
    r.calls.clear();
}

}  // namespace sim
