// One emulated USB device behind the hidapi and libusb stand-ins: its identity, its reader
// front-end, what it was sent, and the faults a test put on it. Callers hold mutex() around every
// operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "sim/field/field.hpp"
#include "sim/readers/front_end.hpp"
#include "sim/usb/control.hpp"

namespace sim {

class Device {
public:
    Device(std::uint8_t deviceType, std::uint16_t vendor, std::uint16_t product, std::shared_ptr<Field> field,
           std::unique_ptr<FrontEnd> frontEnd);
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    std::mutex& mutex() { return mutex_; }
    std::uint8_t deviceType() const { return deviceType_; }
    bool matches(std::uint16_t vendor, std::uint16_t product) const { return vendor_ == vendor && product_ == product; }
    std::uint16_t vendor() const { return vendor_; }
    std::uint16_t product() const { return product_; }
    const std::shared_ptr<Field>& field() const { return field_; }
    FrontEnd& frontEnd() { return *frontEnd_; }
    const FrontEnd& frontEnd() const { return *frontEnd_; }
    void handleOpened() { ++handles_; }
    void handleClosed() { --handles_; }

    // Counts one operation against the unplug budget; false once the device is gone.
    bool useOperation();
    void unplug() { plugged_ = false; }
    bool plugged() const { return plugged_; }
    void unplugAfter(int operations) { budget_ = operations; }
    // A device whose node refuses the user: it is listed, but opening it fails as on a permission error.
    void denyAccess(bool denied) { accessDenied_ = denied; }
    bool accessDenied() const { return accessDenied_; }

    // HID reports, hidapi conventions (report ID first on output and feature reports).
    virtual int writeReport(std::span<const std::uint8_t> report);
    virtual int readReport(std::uint8_t* buf, std::size_t length);
    virtual int sendFeature(std::span<const std::uint8_t> report);
    virtual int getFeature(std::uint8_t* buf, std::size_t length);
    // USB transfers, libusb conventions (0 or a negative libusb error).
    virtual int bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred);
    virtual int control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index);
    virtual int reset();
    virtual int claim(int interfaceNo);
    virtual int release(int interfaceNo);
    virtual int kernelDriverActive(int interfaceNo);
    virtual int detachKernelDriver(int interfaceNo);
    virtual int attachKernelDriver(int interfaceNo);

    virtual DeviceStatus status() const;
    void log(Transfer::Kind kind, std::span<const std::uint8_t> data, std::uint16_t value = 0, std::uint16_t index = 0);
    std::deque<Transfer> transfers() const { return transfers_; }
    void clearTransfers() { transfers_.clear(); }

    static constexpr std::size_t kTransferLogSize = 1024;

private:
    std::mutex mutex_;
    std::uint8_t deviceType_;
    std::uint16_t vendor_;
    std::uint16_t product_;
    std::shared_ptr<Field> field_;
    std::unique_ptr<FrontEnd> frontEnd_;
    std::deque<Transfer> transfers_;
    int handles_ = 0;
    bool plugged_ = true;
    bool accessDenied_ = false;
    int budget_ = -1;  // operations left before the device goes; negative: no limit
};

// The device of a type (1 LX HID, 3 TD CH9326, 4 PV HID, 6 KS CH340) on a field; null for other types.
std::shared_ptr<Device> makeDevice(std::uint8_t deviceType, std::shared_ptr<Field> field, unsigned ksLineSpeed);

}  // namespace sim
