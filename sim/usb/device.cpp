#include "sim/usb/device.hpp"

#include <libusb-1.0/libusb.h>

#include "sim/usb/ch340_device.hpp"
#include "sim/usb/hid_devices.hpp"

namespace sim {

Device::Device(std::uint8_t deviceType, std::uint16_t vendor, std::uint16_t product, std::shared_ptr<Field> field,
               std::unique_ptr<FrontEnd> frontEnd) :
    deviceType_(deviceType),
    vendor_(vendor),
    product_(product),
    field_(std::move(field)),
    frontEnd_(std::move(frontEnd))
{
}

bool Device::useOperation()
{
    if (!plugged_)
        return false;
    // Tested before the decrement, so a budget of 1 lets one operation through and the next one
    // unplugs the device. A negative budget skips both branches and never runs out.
    if (budget_ == 0) {
        plugged_ = false;
        return false;
    }
    if (budget_ > 0)
        --budget_;
    return true;
}

// A device answers only what its kind has; everything else fails as on an unknown device.
int Device::writeReport(std::span<const std::uint8_t>)
{
    return -1;
}
int Device::readReport(std::uint8_t*, std::size_t)
{
    return -1;
}
int Device::sendFeature(std::span<const std::uint8_t>)
{
    return -1;
}
int Device::getFeature(std::uint8_t*, std::size_t)
{
    return -1;
}
int Device::bulk(std::uint8_t, std::uint8_t*, int, int*)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::control(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::reset()
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::claim(int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::release(int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::kernelDriverActive(int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::detachKernelDriver(int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}
int Device::attachKernelDriver(int)
{
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

DeviceStatus Device::status() const
{
    // Fills in what the base class tracks; the other fields keep their defaults unless an override
    // adds to them.
    DeviceStatus s;
    s.plugged = plugged_;
    s.openHandles = handles_;
    return s;
}

void Device::log(Transfer::Kind kind, std::span<const std::uint8_t> data, std::uint16_t value, std::uint16_t index)
{
    // The oldest entry makes room first, so the 1025th transfer pushes out the first and memory
    // stays bounded.
    if (transfers_.size() == kTransferLogSize)
        transfers_.pop_front();
    // The bytes are copied, so the caller may reuse its buffer at once.
    transfers_.push_back(Transfer{kind, Bytes(data.begin(), data.end()), value, index});
}

std::shared_ptr<Device> makeDevice(std::uint8_t deviceType, std::shared_ptr<Field> field, unsigned ksLineSpeed)
{
    switch (deviceType) {
        case kLxHid:
            return std::make_shared<LxHidDevice>(std::move(field));
        case kTdCh9326:
            return std::make_shared<Ch9326Device>(std::move(field));
        case kPvHid:
            return std::make_shared<PvHidDevice>(std::move(field));
        case kKsCh340:
            return std::make_shared<Ch340Device>(std::move(field), ksLineSpeed);
        default:
            // attach turns this null into its error message.
            return nullptr;
    }
}

}  // namespace sim
