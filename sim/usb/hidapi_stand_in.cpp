// The hidapi functions the HID drivers call, answered by the emulated devices. Linked in place of
// the real library (or preloaded before it); hid_device_ is this file's own handle type.
#include <hidapi/hidapi.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>

#include "sim/usb/device.hpp"
#include "sim/usb/registry.hpp"

struct hid_device_ {
    std::shared_ptr<sim::Device> device;
    std::wstring lastError;
};

namespace {

// Runs one report operation under the device's lock; a gone device fails as hidapi does (-1).
template <typename Fn>
int onDevice(hid_device* dev, const char* function, Fn&& fn)
{
    sim::registry::noteCall(function);
    if (!dev)
        return -1;
    std::lock_guard lock(dev->device->mutex());
    if (!dev->device->useOperation()) {
        dev->lastError = L"device disconnected";
        return -1;
    }
    const int result = fn(*dev->device);
    dev->lastError = result < 0 ? L"transfer refused by the device" : L"";
    return result;
}

}  // namespace

extern "C" {

int HID_API_EXPORT_CALL hid_init(void)
{
    sim::registry::noteCall("hid_init");
    return 0;
}

int HID_API_EXPORT_CALL hid_exit(void)
{
    sim::registry::noteCall("hid_exit");
    return 0;
}

hid_device* HID_API_EXPORT_CALL hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*)
{
    sim::registry::noteCall("hid_open");
    auto device = sim::registry::find(vendor_id, product_id);
    if (!device)
        return nullptr;
    {
        std::lock_guard lock(device->mutex());
        if (device->accessDenied()) {
            // As hidapi's hidraw back end leaves it when open(2) of the node fails.
            errno = EACCES;
            return nullptr;
        }
        device->handleOpened();
    }
    return new hid_device_{std::move(device), L""};
}

void HID_API_EXPORT_CALL hid_close(hid_device* dev)
{
    sim::registry::noteCall("hid_close");
    if (!dev)
        return;
    {
        std::lock_guard lock(dev->device->mutex());
        dev->device->handleClosed();
    }
    delete dev;
}

int HID_API_EXPORT_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    return onDevice(dev, "hid_write", [&](sim::Device& d) {
        const std::span<const std::uint8_t> report(data, length);
        d.log(sim::Transfer::Kind::outputReport, report);
        return d.writeReport(report);
    });
}

// The emulated readers answer at once, so both reads behave alike; only the counted name differs.
static int readInputReport(hid_device* dev, const char* call, unsigned char* data, size_t length)
{
    return onDevice(dev, call, [&](sim::Device& d) {
        const int n = d.readReport(data, length);
        if (n > 0)
            d.log(sim::Transfer::Kind::inputReport, {data, static_cast<std::size_t>(n)});
        return n;
    });
}

int HID_API_EXPORT_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int)
{
    return readInputReport(dev, "hid_read_timeout", data, length);
}

int HID_API_EXPORT_CALL hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return readInputReport(dev, "hid_read", data, length);
}

int HID_API_EXPORT_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length)
{
    return onDevice(dev, "hid_send_feature_report", [&](sim::Device& d) {
        const std::span<const std::uint8_t> report(data, length);
        d.log(sim::Transfer::Kind::sendFeature, report);
        return d.sendFeature(report);
    });
}

int HID_API_EXPORT_CALL hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length)
{
    return onDevice(dev, "hid_get_feature_report", [&](sim::Device& d) {
        const int n = d.getFeature(data, length);
        if (n > 0)
            d.log(sim::Transfer::Kind::getFeature, {data, static_cast<std::size_t>(n)});
        return n;
    });
}

int HID_API_EXPORT_CALL hid_set_nonblocking(hid_device* dev, int)
{
    sim::registry::noteCall("hid_set_nonblocking");
    return dev ? 0 : -1;
}

const wchar_t* HID_API_EXPORT_CALL hid_error(hid_device* dev)
{
    sim::registry::noteCall("hid_error");
    if (!dev)
        return L"no device";
    return dev->lastError.empty() ? nullptr : dev->lastError.c_str();
}

}  // extern "C"
