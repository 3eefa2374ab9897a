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
constexpr int kFreeSlot = -1;
}  // namespace

Usb::Usb()
{
    claimed_.fill(kFreeSlot);
    if (libusb_init(&context_) != 0)
        context_ = nullptr;
}

Usb::~Usb()
{
    close();
    if (context_ != nullptr)
        libusb_exit(context_);
}

bool Usb::claimOrClose(int interfaceNo)
{
    if (interfaceNo < 0 || claimInterface(interfaceNo) == 0)
        return true;
    libusb_close(handle_);
    handle_ = nullptr;
    return false;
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
    if (context_ == nullptr)
        return false;
    handle_ = libusb_open_device_with_vid_pid(context_, id.vendor, id.product);
    if (handle_ == nullptr)
        return false;
    return claimOrClose(interfaceNo);
}

int Usb::claimInterface(int n)
{
    if (n < 0 || n >= static_cast<int>(kClaimSlots) || handle_ == nullptr)
        return kClosed;
    if (std::find(claimed_.begin(), claimed_.end(), n) != claimed_.end())
        return 0;
    const auto freeSlot = std::find(claimed_.begin(), claimed_.end(), kFreeSlot);
    if (freeSlot == claimed_.end())
        return kClosed;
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
