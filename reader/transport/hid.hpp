// HID transport over hidapi. The owner opens the device by VID/PID; every
// operation on a closed device fails without calling hidapi.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/transport/device_ids.hpp"
#include "reader/transport/iusb.hpp"
#include "reader/transport/open_failure.hpp"

struct hid_device_;

namespace Dovrel {

class Hid : public IUsb {
public:
    Hid() = default;
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    ~Hid() override;

    // HID devices are only opened by VID/PID.
    bool open(std::intptr_t sysDevice, int interfaceNo) override;
    void close() override;
    bool isOpen() const override;

    // First matching device, no serial number.
    bool openById(UsbId id);
    // Why the last openById failed.
    OpenFailure openFailure() const { return openFailure_; }

    // Output report, first byte = report ID; returns hidapi's result or -1.
    int write(const std::uint8_t* report, std::size_t length);
    // Input report with time-out; returns the bytes read, 0 on time-out, or -1.
    int readTimeout(std::uint8_t* report, std::size_t length, int timeoutMs);
    int sendFeatureReport(const std::uint8_t* report, std::size_t length);
    // Retries until hidapi returns >= 0 or timeoutMs has passed since the first
    // call (0: one call; negative: no limit). buf[0] must hold the report ID.
    int getFeatureReport(std::uint8_t* buf, std::size_t length, std::int64_t timeoutMs);

private:
    hid_device_* handle_ = nullptr;
    OpenFailure openFailure_ = OpenFailure::None;
};

}  // namespace Dovrel
