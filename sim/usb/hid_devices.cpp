/*
 * Translates between HID reports and the byte streams of the reader front-ends. Outgoing reports
 * are checked for exact size and leading byte, stripped of their framing and passed to the
 * front-end; answers are collected from it later, one padded report per read. The CH9326 bridge
 * also tracks a serial line speed, which its feature report sets and each accepted write hands to
 * the reader. Callers hold the device's mutex.
 */
#include "sim/usb/hid_devices.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim/readers/lx_reader.hpp"
#include "sim/readers/pv_reader.hpp"
#include "sim/readers/td_reader.hpp"

namespace sim {

namespace {

constexpr std::size_t kPvReportData = 64;
constexpr std::size_t kBridgeReportData = 31;
constexpr std::size_t kLxReportData = 254;
constexpr std::uint8_t kLxReportId = 6;
constexpr unsigned kBridgePowerOnSpeed = 9600;
// The bridge configuration that puts its serial line on the TD reader's 115200 baud, 8N1.
constexpr std::array<std::uint8_t, 6> kBridgeReaderLine{0x00, 0xFF, 0xC7, 0x83, 0xCC, 0x10};
// A feature report read that finds nothing waiting still costs a USB round trip.
constexpr auto kEmptyFeatureLatency = std::chrono::milliseconds(1);

// One report of answer bytes, zero-padded to `size`; returns the bytes written.
std::size_t fillReport(FrontEnd& frontEnd, std::uint8_t* out, std::size_t size)
{
    // Callers pass uninitialised arrays, so without this a short answer would be followed by stack
    // garbage.
    std::memset(out, 0, size);
    return frontEnd.takeAnswer(out, size);
}

}  // namespace

PvHidDevice::PvHidDevice(std::shared_ptr<Field> field) :
    Device(kPvHid, 0x0483, 0x5751, field, std::make_unique<PvReader>(field, PvReader::Model::pvHid))
{
}

int PvHidDevice::writeReport(std::span<const std::uint8_t> report)
{
    // The report is 65 bytes: a zero report ID, then 64 of data. The ID is counted in the returned
    // length, as hidapi does.
    if (report.size() != kPvReportData + 1 || report[0] != 0)
        return -1;
    frontEnd().receive(report.subspan(1), 0, true);
    return static_cast<int>(report.size());
}

int PvHidDevice::readReport(std::uint8_t* buf, std::size_t length)
{
    // Zero tells a hidapi caller that no report is waiting, which is not an error.
    if (frontEnd().answerPending() == 0)
        return 0;
    std::array<std::uint8_t, kPvReportData> report;
    fillReport(frontEnd(), report.data(), report.size());
    const std::size_t n = std::min(length, report.size());
    std::copy_n(report.begin(), n, buf);
    return static_cast<int>(n);
}

Ch9326Device::Ch9326Device(std::shared_ptr<Field> field) :
    Device(kTdCh9326, 0x1A86, 0xE010, field, std::make_unique<TdReader>(field)),
    lineSpeed_(kBridgePowerOnSpeed)
{
}

int Ch9326Device::writeReport(std::span<const std::uint8_t> report)
{
    if (report.size() != kBridgeReportData + 2 || report[0] != 0)
        return -1;
    // Byte 1 says how many of the 31 data bytes count: with 5, bytes 2 to 6 go to the reader and
    // the rest is ignored as padding.
    const std::size_t count = report[1];
    if (count == 0 || count > kBridgeReportData)
        return -1;
    frontEnd().receive(report.subspan(2, count), lineSpeed_, false);
    return static_cast<int>(report.size());
}

int Ch9326Device::readReport(std::uint8_t* buf, std::size_t length)
{
    if (frontEnd().answerPending() == 0)
        return 0;
    std::array<std::uint8_t, kBridgeReportData + 1> report;
    // Byte 0 carries the number of real answer bytes, which could not be told from the zero
    // padding otherwise. No report ID precedes it.
    report[0] = static_cast<std::uint8_t>(fillReport(frontEnd(), report.data() + 1, kBridgeReportData));
    const std::size_t n = std::min(length, report.size());
    std::copy_n(report.begin(), n, buf);
    return static_cast<int>(n);
}

// A report of the wrong size or ID is refused and keeps the current speed. A well-formed one is
// accepted even if its setting does not suit the reader, so the mistake shows up in later writes
// and not here.
int Ch9326Device::sendFeature(std::span<const std::uint8_t> report)
{
    if (report.size() != kBridgeReaderLine.size() || report[0] != 0)
        return -1;
    // Any other line setting leaves the bridge at a speed the reader does not talk.
    lineSpeed_ = std::equal(report.begin(), report.end(), kBridgeReaderLine.begin()) ? td::kLineSpeed : 1;
    return static_cast<int>(report.size());
}

DeviceStatus Ch9326Device::status() const
{
    auto s = Device::status();
    s.bridgeLineSpeed = lineSpeed_;
    return s;
}

LxHidDevice::LxHidDevice(std::shared_ptr<Field> field) :
    Device(kLxHid, 0x10C4, 0x0210, field, std::make_unique<LxReader>(field))
{
}

int LxHidDevice::sendFeature(std::span<const std::uint8_t> report)
{
    if (report.size() != kLxReportData + 1 || report[0] != kLxReportId)
        return -1;
    frontEnd().receive(report.subspan(1), 0, true);
    return static_cast<int>(report.size());
}

int LxHidDevice::getFeature(std::uint8_t* buf, std::size_t length)
{
    // The caller names the wanted report in buf[0]; the length test must come first, so that an
    // empty buffer is not read.
    if (length == 0 || buf[0] != kLxReportId)
        return -1;
    if (frontEnd().answerPending() == 0) {
        // The sleep runs with the device's mutex held, so other operations on this device wait
        // too. Unlike readReport, an empty queue is reported as -1.
        std::this_thread::sleep_for(kEmptyFeatureLatency);
        return -1;
    }
    std::array<std::uint8_t, kLxReportData + 1> report;
    report[0] = kLxReportId;
    fillReport(frontEnd(), report.data() + 1, kLxReportData);
    // The count includes the report ID, so a large enough buffer gives 255; a shorter one receives
    // the start of the report.
    const std::size_t n = std::min(length, report.size());
    std::copy_n(report.begin(), n, buf);
    return static_cast<int>(n);
}

}  // namespace sim
