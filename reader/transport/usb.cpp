/*
 * Opens one USB device in its own libusb context, claims interfaces on it and carries bulk and
 * control transfers. The device comes from a system handle or from a search by ids, and both ways
 * end in claimOrClose, which keeps the handle only if the claim succeeds. A null handle_ is the
 * closed state that the transfer calls test first. close gives the claimed interfaces back before
 * it drops the handle.
 */
#include "reader/transport/usb.hpp"

#include <libusb.h>

#include <algorithm>

#include "reader/transport/ch340_baud_table.hpp"

namespace Dovrel {

namespace {
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kCh340SetLineSpeed = 0x9A;
constexpr std::uint16_t kCh340LineSpeedValue = 0x1312;
constexpr unsigned kControlTimeoutMs = 2000;
// Cannot be 0, because 0 is a valid interface number.
constexpr int kFreeSlot = -1;

OpenFailure openFailureOf(int libusbError)
{
    switch (libusbError) {
        case LIBUSB_SUCCESS:
            return OpenFailure::None;
        case LIBUSB_ERROR_ACCESS:
            return OpenFailure::PermissionDenied;
        case LIBUSB_ERROR_BUSY:
            return OpenFailure::Busy;
        default:
            return OpenFailure::NoDevice;
    }
}
}  // namespace

Usb::Usb()
{
    claimed_.fill(kFreeSlot);
    // The constructor does not report a failed init; the null context makes both open and openById
    // return false.
    if (libusb_init(&context_) != 0)
        context_ = nullptr;
}

Usb::~Usb()
{
    // The handle belongs to the context, so it must be closed before libusb_exit.
    close();
    if (context_ != nullptr)
        libusb_exit(context_);
}

bool Usb::claimOrClose(int interfaceNo)
{
    // A negative number means opening without a claim; claimInterface can still be called later.
    const int claim = interfaceNo < 0 ? 0 : claimInterface(interfaceNo);
    if (claim == 0)
        return true;
    openFailure_ = claim == kClosed ? OpenFailure::NoDevice : openFailureOf(claim);
    // Closing the handle is enough here: a failed claim fills no slot, so there is no interface to
    // release.
    libusb_close(handle_);
    handle_ = nullptr;
    return false;
}

int Usb::openFirst(UsbId id)
{
    // Not libusb_open_device_with_vid_pid: it hides why the open failed.
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    if (count < 0)
        return static_cast<int>(count);
    int result = LIBUSB_ERROR_NOT_FOUND;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 && descriptor.idVendor == id.vendor &&
            descriptor.idProduct == id.product) {
            // The first match decides. If it cannot be opened, a second device with the same ids
            // is not tried and this error is returned.
            result = libusb_open(devices[i], &handle_);
            break;
        }
    }
    // The 1 drops the list's reference to each device; an opened handle holds a reference of its
    // own.
    libusb_free_device_list(devices, 1);
    if (result != 0)
        handle_ = nullptr;
    return result;
}

bool Usb::open(std::intptr_t sysDevice, int interfaceNo)
{
    if (handle_ != nullptr)
        return true;
    if (context_ == nullptr)
        return false;
    if (libusb_wrap_sys_device(context_, sysDevice, &handle_) != 0) {
        handle_ = nullptr;
        return false;
    }
    return claimOrClose(interfaceNo);
}

bool Usb::openById(UsbId id, int interfaceNo)
{
    if (handle_ != nullptr)
        return true;
    // Set in advance so that a missing context is reported as no device.
    openFailure_ = OpenFailure::NoDevice;
    if (context_ == nullptr)
        return false;
    const int opened = openFirst(id);
    if (opened != 0) {
        openFailure_ = openFailureOf(opened);
        return false;
    }
    openFailure_ = OpenFailure::None;
    return claimOrClose(interfaceNo);
}

int Usb::claimInterface(int n)
{
    if (n < 0 || n >= static_cast<int>(kClaimSlots) || handle_ == nullptr)
        return kClosed;
    // Claiming an interface twice succeeds without using a second slot, so close releases it once.
    if (std::find(claimed_.begin(), claimed_.end(), n) != claimed_.end())
        return 0;
    const auto freeSlot = std::find(claimed_.begin(), claimed_.end(), kFreeSlot);
    if (freeSlot == claimed_.end())
        return kClosed;
    // The result is ignored because the call also fails when no kernel driver is attached; the
    // claim that follows decides.
    libusb_detach_kernel_driver(handle_, n);
    const int result = libusb_claim_interface(handle_, n);
    if (result != 0)
        return result;
    *freeSlot = n;
    return 0;
}

void Usb::close()
{
    if (handle_ != nullptr) {
        for (int& slot : claimed_) {
            if (slot == kFreeSlot)
                continue;
            // The release must come first, since the kernel driver cannot attach to an interface
            // that is still claimed.
            libusb_release_interface(handle_, slot);
            libusb_attach_kernel_driver(handle_, slot);
            slot = kFreeSlot;
        }
        libusb_close(handle_);
    }
    handle_ = nullptr;
}

bool Usb::isOpen() const
{
    return handle_ != nullptr;
}

int Usb::write(std::uint8_t endpoint, const std::uint8_t* buf, int length, unsigned timeoutMs)
{
    if (handle_ == nullptr)
        return kClosed;
    int transferred = 0;
    const int result =
        libusb_bulk_transfer(handle_, endpoint, const_cast<std::uint8_t*>(buf), length, &transferred, timeoutMs);
    // An error wins over a partial transfer: if 10 bytes moved before a time-out, the time-out
    // code is returned and the 10 are not reported.
    return result != 0 ? result : transferred;
}

int Usb::read(std::uint8_t endpoint, std::uint8_t* buf, int cap, unsigned timeoutMs)
{
    if (handle_ == nullptr)
        return kClosed;
    int transferred = 0;
    const int result = libusb_bulk_transfer(handle_, endpoint, buf, cap, &transferred, timeoutMs);
    return result != 0 ? result : transferred;
}

int Usb::setBaudRate(std::uint32_t baud)
{
    if (handle_ == nullptr)
        return kClosed;
    const auto index = ch340BaudIndex(baud);
    if (!index)
        return kUnknownBaudRate;
    // The table index travels in the request's index field and there is no data stage. The call
    // returns a byte count on success, which becomes 0 below.
    const int result = libusb_control_transfer(handle_, kVendorOut, kCh340SetLineSpeed, kCh340LineSpeedValue, *index,
                                               nullptr, 0, kControlTimeoutMs);
    return result < 0 ? result : 0;
}

int Usb::resetDevice()
{
    if (handle_ == nullptr)
        return kClosed;
    return libusb_reset_device(handle_);
}

}  // namespace Dovrel
