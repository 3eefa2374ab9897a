// The libusb functions the CH340 driver calls, answered by the emulated devices. Linked in place of
// the real library (or preloaded before it); the context and handle types are this file's own.
#include <libusb-1.0/libusb.h>

#include <memory>
#include <set>

#include "sim/usb/device.hpp"
#include "sim/usb/registry.hpp"

// libusb.h only declares this type. It carries no state and exists so that libusb_init can hand
// out a real pointer for libusb_exit to delete.
struct libusb_context {
    int unused = 0;
};

// One open handle. Its shared pointer keeps the device object alive after a detach, so later calls
// fail with an error instead of touching freed memory. `claimed` lists the interfaces held through
// this handle and is used under the device's mutex.
struct libusb_device_handle {
    std::shared_ptr<sim::Device> device;
    std::set<int> claimed;
};

// An entry of a device list; freed with its list.
struct libusb_device {
    // The entry holds its own reference, so it stays valid if the device is detached while the
    // list is in use; opening it then gives LIBUSB_ERROR_NO_DEVICE.
    std::shared_ptr<sim::Device> device;
};

namespace {

// Runs one operation under the device's lock; a gone device fails with LIBUSB_ERROR_NO_DEVICE.
template <typename Fn>
int onDevice(libusb_device_handle* handle, const char* function, Fn&& fn)
{
    // Counted before the device is locked, because the registry mutex must never be taken while
    // holding a device's. Calls with a null handle or on a gone device are therefore counted too.
    sim::registry::noteCall(function);
    if (!handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard lock(handle->device->mutex());
    // This spends one operation of the unplug budget, even if the device then refuses the request.
    if (!handle->device->useOperation())
        return LIBUSB_ERROR_NO_DEVICE;
    return fn(*handle->device);
}

// libusb_open's code for the device, with the handle in `handle` on success.
int openHandle(std::shared_ptr<sim::Device> device, libusb_device_handle** handle)
{
    *handle = nullptr;
    // The lock stays valid although `device` is moved into the handle below: the handle then owns
    // the device, and so the mutex, when the lock is released.
    std::lock_guard lock(device->mutex());
    // Checked again here because the device may have gone since it was looked up or listed.
    // Opening does not spend the unplug budget.
    if (!device->plugged())
        return LIBUSB_ERROR_NO_DEVICE;
    if (device->accessDenied())
        return LIBUSB_ERROR_ACCESS;
    device->handleOpened();
    *handle = new libusb_device_handle{std::move(device), {}};
    return LIBUSB_SUCCESS;
}

}  // namespace

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    sim::registry::noteCall("libusb_init");
    // libusb allows a null `ctx` for the default context; nothing is allocated then, and
    // libusb_exit(nullptr) deletes nothing.
    if (ctx)
        *ctx = new libusb_context;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
    sim::registry::noteCall("libusb_exit");
    delete ctx;
}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, uint16_t vendor_id,
                                                                  uint16_t product_id)
{
    sim::registry::noteCall("libusb_open_device_with_vid_pid");
    auto device = sim::registry::find(vendor_id, product_id);
    libusb_device_handle* handle = nullptr;
    // The error code is dropped because this function can only return a handle or null; a caller
    // that must tell a missing device from a refused one needs libusb_open.
    if (device)
        openHandle(std::move(device), &handle);
    return handle;
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    sim::registry::noteCall("libusb_get_device_list");
    const auto devices = sim::registry::plugged();
    // One extra slot holds the null that ends the list. Two devices give three slots and a return
    // value of 2; with none, the list is still allocated and must be freed.
    auto* entries = new libusb_device*[devices.size() + 1];
    for (std::size_t i = 0; i < devices.size(); ++i)
        entries[i] = new libusb_device{devices[i]};
    entries[devices.size()] = nullptr;
    *list = entries;
    return static_cast<ssize_t>(devices.size());
}

// The entries go with the list whatever `unref_devices` says: nothing else holds them.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    sim::registry::noteCall("libusb_free_device_list");
    if (!list)
        return;
    // The length is not passed in, so the walk relies on the closing null. Handles opened from an
    // entry have their own reference and outlive the list.
    for (libusb_device** entry = list; *entry; ++entry)
        delete *entry;
    delete[] list;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    sim::registry::noteCall("libusb_get_device_descriptor");
    // No lock or budget is involved: the IDs are set at construction, so the descriptor can be
    // read even after the device is unplugged.
    if (!dev || !desc)
        return LIBUSB_ERROR_INVALID_PARAM;
    *desc = {};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    // Binary-coded decimal: 0x0110 is USB 1.1.
    desc->bcdUSB = 0x0110;
    desc->bMaxPacketSize0 = 8;
    desc->idVendor = dev->device->vendor();
    desc->idProduct = dev->device->product();
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle)
{
    sim::registry::noteCall("libusb_open");
    if (!dev || !dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The pointer is copied, so the entry can be opened again or freed independently of the
    // handle.
    return openHandle(dev->device, dev_handle);
}

int LIBUSB_CALL libusb_wrap_sys_device(libusb_context*, intptr_t, libusb_device_handle** dev_handle)
{
    sim::registry::noteCall("libusb_wrap_sys_device");
    if (dev_handle)
        *dev_handle = nullptr;
    return LIBUSB_ERROR_NOT_SUPPORTED;  // the emulator has no system devices to wrap
}

void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle)
{
    sim::registry::noteCall("libusb_close");
    if (!dev_handle)
        return;
    {
        // Closing the handle gives its interfaces back; the kernel driver stays detached.
        std::lock_guard lock(dev_handle->device->mutex());
        // Calls the device directly: libusb_release_interface would lock the same mutex again, and
        // its budget check would refuse the release on a device that is already gone.
        for (int interfaceNo : dev_handle->claimed)
            dev_handle->device->release(interfaceNo);
        dev_handle->device->handleClosed();
    }
    // Deleted after the lock's scope ends, since the handle may own the last reference and would
    // otherwise destroy the mutex while it is locked.
    delete dev_handle;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int interface_number)
{
    // The driver state is asked of the device, not the handle, so `claimed` plays no part in the
    // three kernel driver calls.
    return onDevice(dev_handle, "libusb_kernel_driver_active",
                    [&](sim::Device& d) { return d.kernelDriverActive(interface_number); });
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    return onDevice(dev_handle, "libusb_detach_kernel_driver",
                    [&](sim::Device& d) { return d.detachKernelDriver(interface_number); });
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* dev_handle, int interface_number)
{
    return onDevice(dev_handle, "libusb_attach_kernel_driver",
                    [&](sim::Device& d) { return d.attachKernelDriver(interface_number); });
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number)
{
    return onDevice(dev_handle, "libusb_claim_interface", [&](sim::Device& d) {
        // Claiming an interface again through the same handle succeeds without reaching the
        // device. A claim through another handle is not in this set, so the device decides on it.
        if (dev_handle->claimed.count(interface_number))
            return 0;
        const int result = d.claim(interface_number);
        // Recorded only on success, so that closing the handle does not release an interface it
        // never got.
        if (result == 0)
            dev_handle->claimed.insert(interface_number);
        return result;
    });
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number)
{
    return onDevice(dev_handle, "libusb_release_interface", [&](sim::Device& d) {
        // erase returns 0 when this handle does not hold the interface, so one handle cannot
        // release another's claim. The cast gives both returns the type int, which the lambda's
        // deduced return type needs.
        if (!dev_handle->claimed.erase(interface_number))
            return static_cast<int>(LIBUSB_ERROR_NOT_FOUND);
        return d.release(interface_number);
    });
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* actual_length, unsigned int)
{
    // Cleared up front because a null handle or a gone device returns before the lambda runs.
    if (actual_length)
        *actual_length = 0;
    return onDevice(dev_handle, "libusb_bulk_transfer", [&](sim::Device& d) {
        // A local count gives the device a valid pointer even when the caller passed null for
        // `actual_length`.
        int transferred = 0;
        const int result = d.bulk(endpoint, data, length, &transferred);
        if (actual_length)
            *actual_length = transferred;
        // Logged after the transfer, because an IN buffer has no data before it. Only the bytes
        // moved are kept: 10 of a requested 64 log 10. The result is not consulted, so a partial
        // transfer that ends in an error is logged as well.
        if (transferred > 0) {
            // The top bit of the endpoint address gives the direction: 0x82 is IN, 0x02 is OUT.
            const bool in = endpoint & LIBUSB_ENDPOINT_IN;
            d.log(in ? sim::Transfer::Kind::bulkIn : sim::Transfer::Kind::bulkOut,
                  {data, static_cast<std::size_t>(transferred)});
        }
        return result;
    });
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                        unsigned int)
{
    return onDevice(dev_handle, "libusb_control_transfer", [&](sim::Device& d) {
        // Logged before the device acts, so refused requests appear too. A null `data` is logged
        // as empty whatever wLength says. The device itself receives just the four setup values,
        // not the buffer.
        d.log(sim::Transfer::Kind::control, {data, data ? wLength : 0u}, wValue, wIndex);
        return d.control(request_type, bRequest, wValue, wIndex);
    });
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* dev_handle)
{
    return onDevice(dev_handle, "libusb_reset_device", [&](sim::Device& d) {
        // Logged first, so the attempt is on record even if the device does not support a reset.
        d.log(sim::Transfer::Kind::reset, {});
        return d.reset();
    });
}

const char* LIBUSB_CALL libusb_error_name(int errcode)
{
    // Returns string literals, which the caller must not free. This call needs no handle and is
    // not counted in the registry.
    switch (errcode) {
        case LIBUSB_SUCCESS:
            return "LIBUSB_SUCCESS";
        case LIBUSB_ERROR_IO:
            return "LIBUSB_ERROR_IO";
        case LIBUSB_ERROR_INVALID_PARAM:
            return "LIBUSB_ERROR_INVALID_PARAM";
        case LIBUSB_ERROR_NO_DEVICE:
            return "LIBUSB_ERROR_NO_DEVICE";
        case LIBUSB_ERROR_NOT_FOUND:
            return "LIBUSB_ERROR_NOT_FOUND";
        case LIBUSB_ERROR_BUSY:
            return "LIBUSB_ERROR_BUSY";
        case LIBUSB_ERROR_TIMEOUT:
            return "LIBUSB_ERROR_TIMEOUT";
        case LIBUSB_ERROR_PIPE:
            return "LIBUSB_ERROR_PIPE";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "LIBUSB_ERROR_NOT_SUPPORTED";
        default:
            return "LIBUSB_ERROR_OTHER";
    }
}

}  // extern "C"
