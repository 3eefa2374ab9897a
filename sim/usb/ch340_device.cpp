/*
 * Simulates a USB-serial bridge with a card reader behind it, answering with libusb error codes.
 * Bulk writes pass bytes to the reader front end at the bridge's current line speed, and bulk
 * reads collect its waiting answer. A vendor request changes that speed. Before bulk transfers
 * work, the caller must detach the kernel driver and claim interface 0; giving the device back
 * goes in reverse, release and then attach.
 */
#include "sim/usb/ch340_device.hpp"

#include <array>

#include <libusb-1.0/libusb.h>

namespace sim {

namespace {

constexpr unsigned kPowerOnSpeed = 9600;
constexpr std::uint8_t kEndpointOut = 0x02;
constexpr std::uint8_t kEndpointIn = 0x82;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kSetLineSpeed = 0x9A;
constexpr std::uint16_t kLineSpeedRegisters = 0x1312;

// Pairs the index value of the line speed request with the baud rate it selects.
struct Divisor {
    std::uint16_t index;
    unsigned baud;
};

// The bridge's prescaler and divisor pairs, as its data sheet gives them.
constexpr std::array<Divisor, 13> kDivisors{{
    {0x9680, 110},
    {0xD980, 300},
    {0x6481, 600},
    {0xB281, 1200},
    {0xD981, 2400},
    {0x6482, 4800},
    {0xB282, 9600},
    {0xCC82, 14400},
    {0xD982, 19200},
    {0x6483, 38400},
    {0x9583, 56000},
    {0x9883, 57600},
    {0xCC83, 115200},
}};

}  // namespace

// The reader behind the bridge gets its own line speed, while the bridge starts at its power-on
// speed. The two can differ until the caller sends a matching speed request.
Ch340Device::Ch340Device(std::shared_ptr<Field> field, unsigned readerLineSpeed) :
    Device(kKsCh340, 0x1A86, 0x7523, field, std::make_unique<PvReader>(field, PvReader::Model::ks, readerLineSpeed)),
    lineSpeed_(kPowerOnSpeed)
{
}

int Ch340Device::bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred)
{
    // Zeroed first, so every early error return reports no bytes moved.
    if (transferred)
        *transferred = 0;
    if (!claimed_)
        return LIBUSB_ERROR_IO;
    if (length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (endpoint == kEndpointOut) {
        // The speed travels with each write, so a speed request affects only the writes after it.
        frontEnd().receive({data, static_cast<std::size_t>(length)}, lineSpeed_, false);
        // The bridge accepts the whole buffer whatever the reader makes of it; a write never comes
        // back short.
        if (transferred)
            *transferred = length;
        return 0;
    }
    if (endpoint != kEndpointIn)
        return LIBUSB_ERROR_NOT_FOUND;
    // The reader answers at once: with nothing waiting, the transfer would only run into its time-out.
    const std::size_t n = frontEnd().takeAnswer(data, static_cast<std::size_t>(length));
    if (transferred)
        *transferred = static_cast<int>(n);
    return n == 0 ? LIBUSB_ERROR_TIMEOUT : 0;
}

// Only the exact line speed request is known; others stall with a pipe error. Index 0xCC83 sets
// 115200 baud, and an index outside the table leaves the speed as it was.
int Ch340Device::control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index)
{
    if (requestType != kVendorOut || request != kSetLineSpeed || value != kLineSpeedRegisters)
        return LIBUSB_ERROR_PIPE;
    for (const auto& divisor : kDivisors) {
        if (divisor.index == index) {
            lineSpeed_ = divisor.baud;
            return 0;
        }
    }
    return LIBUSB_ERROR_PIPE;
}

int Ch340Device::reset()
{
    lineSpeed_ = kPowerOnSpeed;  // the reader keeps its own speed: it is powered apart from the bridge logic
    // An answer still waiting from before the reset must not reach the next bulk read. The
    // interface claim and the kernel driver binding survive the reset.
    frontEnd().dropAnswer();
    ++resets_;
    return 0;
}

int Ch340Device::claim(int interfaceNo)
{
    if (interfaceNo != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // The kernel driver must be detached first. Claiming an interface that is already claimed
    // succeeds again.
    if (kernelDriver_)
        return LIBUSB_ERROR_BUSY;
    claimed_ = true;
    return 0;
}

int Ch340Device::release(int interfaceNo)
{
    if (interfaceNo != 0 || !claimed_)
        return LIBUSB_ERROR_NOT_FOUND;
    // Releasing does not bring the kernel driver back; that takes a separate attach.
    claimed_ = false;
    return 0;
}

int Ch340Device::kernelDriverActive(int interfaceNo)
{
    if (interfaceNo != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return kernelDriver_ ? 1 : 0;
}

int Ch340Device::detachKernelDriver(int interfaceNo)
{
    if (interfaceNo != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // Detaching twice fails the second time, with the same code as a wrong interface number.
    if (!kernelDriver_)
        return LIBUSB_ERROR_NOT_FOUND;
    kernelDriver_ = false;
    return 0;
}

int Ch340Device::attachKernelDriver(int interfaceNo)
{
    if (interfaceNo != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // A claimed interface must be released before the kernel driver can return, so the two never
    // hold it together.
    if (claimed_)
        return LIBUSB_ERROR_BUSY;
    if (kernelDriver_)
        return LIBUSB_ERROR_BUSY;
    kernelDriver_ = true;
    return 0;
}

DeviceStatus Ch340Device::status() const
{
    // The base class fills in its part first, then the bridge's own state is added. Both line
    // speeds are reported, which makes a mismatch visible.
    auto s = Device::status();
    s.bridgeLineSpeed = lineSpeed_;
    s.readerLineSpeed = frontEnd().lineSpeed();
    s.kernelDriverAttached = kernelDriver_;
    s.interfaceClaimed = claimed_;
    s.resets = resets_;
    return s;
}

}  // namespace sim
