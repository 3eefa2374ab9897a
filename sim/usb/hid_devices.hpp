// The three HID devices: the PV reader (65-byte output and input reports, report ID 0), the CH9326
// HID-to-UART bridge of a TD reader (count byte and 31 bytes per report, configured by a feature
// report) and the LX reader (255-byte feature reports with report ID 6).
#pragma once

#include "sim/usb/device.hpp"

namespace sim {

class PvHidDevice : public Device {
public:
    explicit PvHidDevice(std::shared_ptr<Field> field);
    int writeReport(std::span<const std::uint8_t> report) override;
    int readReport(std::uint8_t* buf, std::size_t length) override;
};

class Ch9326Device : public Device {
public:
    explicit Ch9326Device(std::shared_ptr<Field> field);
    int writeReport(std::span<const std::uint8_t> report) override;
    int readReport(std::uint8_t* buf, std::size_t length) override;
    int sendFeature(std::span<const std::uint8_t> report) override;
    DeviceStatus status() const override;

private:
    unsigned lineSpeed_;
};

class LxHidDevice : public Device {
public:
    explicit LxHidDevice(std::shared_ptr<Field> field);
    int sendFeature(std::span<const std::uint8_t> report) override;
    int getFeature(std::uint8_t* buf, std::size_t length) override;
};

}  // namespace sim
