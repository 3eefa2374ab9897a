// Control of the emulated USB devices behind the hidapi and libusb stand-ins: attach a reader with
// a scenario, unplug it, silence it, put faults on its answers, and look at what it was sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/field/bytes.hpp"
#include "sim/field/field.hpp"
#include "sim/field/scenario.hpp"
#include "sim/readers/front_end.hpp"

namespace sim {

// Device types that a USB device stands behind.
constexpr std::uint8_t kLxHid = 1;
constexpr std::uint8_t kTdCh9326 = 3;
constexpr std::uint8_t kPvHid = 4;
constexpr std::uint8_t kKsCh340 = 6;

struct Transfer {
    enum class Kind { outputReport, inputReport, sendFeature, getFeature, bulkOut, bulkIn, control, reset };
    Kind kind;
    Bytes data;               // the report (report ID first) or the bulk data
    std::uint16_t value = 0;  // control transfers: wValue and wIndex
    std::uint16_t index = 0;
};

struct DeviceStatus {
    bool plugged = false;
    int openHandles = 0;
    unsigned bridgeLineSpeed = 0;  // CH340 / CH9326: the bridge's serial line (0: not a bridge)
    unsigned readerLineSpeed = 0;  // the KS reader behind the CH340
    bool kernelDriverAttached = false;
    bool interfaceClaimed = false;
    int resets = 0;
};

// Plugs in a device of this type with the scenario's cards; replaces one of the same type.
// False (and a reason) for a type without a USB device.
bool attach(std::uint8_t deviceType, const Scenario& scenario, std::string* error = nullptr);
// Unplugs: open handles fail from now on and no new open finds the device.
void detach(std::uint8_t deviceType);
void detachAll();
// The device unplugs itself after this many more transfers (unplugged in mid-exchange).
bool unplugAfter(std::uint8_t deviceType, int transfers);
// The device's node refuses the user: hid_open fails with errno EACCES, libusb_open with
// LIBUSB_ERROR_ACCESS (open_device_with_vid_pid with null).
bool denyAccess(std::uint8_t deviceType, bool denied);
// A silent device takes every transfer but never answers.
bool setAnswering(std::uint8_t deviceType, bool answering);
// Puts a fault on the device's next answer.
bool injectFault(std::uint8_t deviceType, AnswerFault fault);

std::shared_ptr<Field> field(std::uint8_t deviceType);
std::optional<DeviceStatus> status(std::uint8_t deviceType);
std::vector<Transfer> transfers(std::uint8_t deviceType);
// The complete frames the reader cut from what it was sent, oldest first.
std::vector<Bytes> frames(std::uint8_t deviceType);
void clearLogs(std::uint8_t deviceType);

// How often a stand-in function (by its C name, e.g. "hid_get_feature_report") has been called.
int callCount(std::string_view function);
void resetCallCounts();

}  // namespace sim
