// The hidapi and libusb stand-ins, driven through their C functions as a driver would call them.
#include <gtest/gtest.h>
#include <cerrno>

#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>

#include "frames.hpp"
#include "sim/usb/control.hpp"

namespace {

using namespace simtest;
using sim::Bytes;

// Attaches simulated readers holding one card, opens them through hidapi or libusb, and passes
// protocol frames through reports or bulk transfers. Exchange helpers pack the request, gather the
// answer and hand it to a frame parser, so an empty result stands for a failed or unanswered
// exchange. The tests then compare what the host sees with the simulation's own record of handles,
// line speeds, calls and transfers. That record lives outside the fixtures, so they reset the call
// counts before a test and detach the devices after it.
sim::Scenario oneCard()
{
    std::string error;
    return *sim::parseScenario(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})", error);
}

class UsbStandIn : public ::testing::Test {
protected:
    void SetUp() override { sim::resetCallCounts(); }
    // Runs even when an ASSERT ends the test early, so a device left plugged cannot reach the next
    // test.
    void TearDown() override { sim::detachAll(); }
};

// Output reports of report ID 0 and 64 frame bytes; input reports of 64 bytes.
Bytes pvHidExchange(hid_device* dev, const Bytes& frame, int* reports = nullptr)
{
    // Frames longer than 64 bytes go out in pieces: 100 bytes become 64 and 36, the second report
    // keeping zeros behind its data.
    for (std::size_t at = 0; at < frame.size(); at += 64) {
        Bytes report(65, 0);
        std::copy(frame.begin() + static_cast<std::ptrdiff_t>(at),
                  frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 64)), report.begin() + 1);
        if (hid_write(dev, report.data(), report.size()) != 65)
            return {};
        if (reports)
            ++*reports;
    }
    Bytes answer;
    std::uint8_t in[65];
    // Reads until a time-out (0) or an error (-1), since the number of reports in the answer is
    // not known beforehand.
    for (int n; (n = hid_read_timeout(dev, in, sizeof in, 200)) > 0;)
        answer.insert(answer.end(), in, in + n);
    // Drops the padding of the last report. The frame length is the third byte plus 5, so a value
    // of 2 keeps 7 bytes; the minimum stops resize() from adding zeros when fewer bytes came than
    // announced.
    if (answer.size() >= 3)
        answer.resize(std::min<std::size_t>(answer.size(), answer[2] + 5u));
    return answer;
}

TEST_F(UsbStandIn, PvHidAnswersThroughReports)
{
    EXPECT_EQ(hid_open(0x0483, 0x5751, nullptr), nullptr);  // nothing plugged yet
    ASSERT_TRUE(sim::attach(sim::kPvHid, oneCard()));
    hid_device* dev = hid_open(0x0483, 0x5751, nullptr);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(sim::status(sim::kPvHid)->openHandles, 1);
    const auto version = pvAnswer(pvHidExchange(dev, pvRequest(0x10)));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 0x10);
    // A 100-byte frame takes two reports and is put together again.
    int reports = 0;
    // 94 data bytes and 6 bytes of framing make the 100. The command is unknown to the reader, but
    // a parsed answer with that status still proves that the whole frame arrived.
    const auto longFrame = pvAnswer(pvHidExchange(dev, pvRequest(0x7E, Bytes(94, 0x5A)), &reports));
    EXPECT_EQ(reports, 2);
    ASSERT_TRUE(longFrame);
    EXPECT_EQ(longFrame->status, sim::pv::kUnknownCommand);
    EXPECT_EQ(sim::frames(sim::kPvHid).back().size(), 100u);
    std::uint8_t in[65];
    EXPECT_EQ(hid_read_timeout(dev, in, sizeof in, 200), 0);  // nothing waits: no wait either
    hid_close(dev);
    EXPECT_EQ(sim::status(sim::kPvHid)->openHandles, 0);
    // One report for the version request and two for the long frame. The hid_open count includes
    // the first call, which found no device.
    EXPECT_EQ(sim::callCount("hid_write"), 3);
    EXPECT_EQ(sim::callCount("hid_open"), 2);
}

TEST_F(UsbStandIn, UnplugInMidExchangeFailsEveryLaterCall)
{
    ASSERT_TRUE(sim::attach(sim::kPvHid, oneCard()));
    hid_device* dev = hid_open(0x0483, 0x5751, nullptr);
    ASSERT_NE(dev, nullptr);
    // The frame needs two reports, so the device goes away before the frame is complete and the
    // helper returns empty at the failed write.
    sim::unplugAfter(sim::kPvHid, 1);
    EXPECT_TRUE(pvHidExchange(dev, pvRequest(0x7E, Bytes(94, 0x5A))).empty());
    EXPECT_NE(hid_error(dev), nullptr);
    EXPECT_FALSE(sim::status(sim::kPvHid)->plugged);
    EXPECT_EQ(hid_open(0x0483, 0x5751, nullptr), nullptr);
    // A handle outlives its device and still has to be closed by the caller.
    hid_close(dev);

    ASSERT_TRUE(sim::attach(sim::kPvHid, oneCard()));
    dev = hid_open(0x0483, 0x5751, nullptr);
    // Here the device goes away while idle, with the handle open, so the very first write has to
    // fail.
    sim::detach(sim::kPvHid);
    std::uint8_t report[65] = {};
    EXPECT_EQ(hid_write(dev, report, sizeof report), -1);
    hid_close(dev);
}

TEST_F(UsbStandIn, SilentDeviceTakesReportsAndAnswersNothing)
{
    ASSERT_TRUE(sim::attach(sim::kPvHid, oneCard()));
    hid_device* dev = hid_open(0x0483, 0x5751, nullptr);
    sim::setAnswering(sim::kPvHid, false);
    EXPECT_TRUE(pvHidExchange(dev, pvRequest(0x10)).empty());
    // The same handle carries on, so the unanswered request must not keep the next one from
    // getting a valid answer.
    sim::setAnswering(sim::kPvHid, true);
    EXPECT_TRUE(pvAnswer(pvHidExchange(dev, pvRequest(0x10))));
    hid_close(dev);
}

TEST_F(UsbStandIn, LxFeatureReports)
{
    ASSERT_TRUE(sim::attach(sim::kLxHid, oneCard()));
    hid_device* dev = hid_open(0x10C4, 0x0210, nullptr);
    ASSERT_NE(dev, nullptr);
    // Byte 0 is the report ID, which leaves 254 bytes for the frame; the return value of 255
    // counts the ID too.
    std::uint8_t report[255] = {6};
    EXPECT_EQ(hid_get_feature_report(dev, report, sizeof report), -1);  // nothing waits
    const Bytes frame = lxRequest(0xB0, 0x80, {0x00, 0x20});
    std::copy(frame.begin(), frame.end(), report + 1);
    EXPECT_EQ(hid_send_feature_report(dev, report, sizeof report), 255);
    // Clearing the buffer keeps the request from being mistaken for the answer. The ID goes back
    // in because hid_get_feature_report reads from byte 0 which report is wanted.
    std::fill(std::begin(report), std::end(report), 0);
    report[0] = 6;
    ASSERT_EQ(hid_get_feature_report(dev, report, sizeof report), 255);
    Bytes answer(report + 1, report + 255);
    // The length is big-endian in bytes 2 and 3, with 6 bytes of framing on top: 00 10 gives 16 +
    // 6 = 22 bytes. The rest of the report is cut off before parsing.
    answer.resize(((answer[2] << 8) | answer[3]) + 6u);
    const auto version = lxAnswer(answer);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 0x00);
    report[0] = 5;  // wrong report ID
    EXPECT_EQ(hid_send_feature_report(dev, report, sizeof report), -1);
    hid_close(dev);
}

TEST_F(UsbStandIn, Ch9326NeedsItsLineConfiguredFirst)
{
    ASSERT_TRUE(sim::attach(sim::kTdCh9326, oneCard()));
    hid_device* dev = hid_open(0x1A86, 0xE010, nullptr);
    ASSERT_NE(dev, nullptr);
    // Byte 0 is the report ID and byte 1 the number of frame bytes, which leaves room for 31; a
    // longer frame must not be passed in.
    auto exchange = [&](const Bytes& frame) {
        std::uint8_t report[33] = {0, static_cast<std::uint8_t>(frame.size())};
        std::copy(frame.begin(), frame.end(), report + 2);
        EXPECT_EQ(hid_write(dev, report, sizeof report), 33);
        Bytes answer;
        std::uint8_t in[33];
        // Input reports come without an ID, so their first byte is the count of valid bytes. A
        // time-out, an error or a count outside 1 to 31 ends the answer.
        for (int n; (n = hid_read_timeout(dev, in, sizeof in, 200)) >= 2 && in[0] >= 1 && in[0] <= 31;) {
            answer.insert(answer.end(), in + 1, in + 1 + in[0]);
        }
        return answer;
    };
    EXPECT_TRUE(exchange(tdRequest(0x16)).empty());  // bridge still at its power-on speed
    const std::uint8_t config[6] = {0x00, 0xFF, 0xC7, 0x83, 0xCC, 0x10};
    EXPECT_EQ(hid_send_feature_report(dev, config, sizeof config), 6);
    EXPECT_EQ(sim::status(sim::kTdCh9326)->bridgeLineSpeed, 115200u);
    // The same request that went unanswered before now gets through, so the line setting alone
    // made the difference.
    const auto version = tdAnswer(exchange(tdRequest(0x16)));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->data, (Bytes{0x02, 0x15}));
    hid_close(dev);
}

class Ch340 : public UsbStandIn {
protected:
    void SetUp() override
    {
        UsbStandIn::SetUp();
        ASSERT_EQ(libusb_init(&context_), 0);
        ASSERT_TRUE(sim::attach(sim::kKsCh340, oneCard()));  // the KS reader starts at 9600
        handle_ = libusb_open_device_with_vid_pid(context_, 0x1A86, 0x7523);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        // Null when SetUp stopped early or a test closed the handle itself. The handle has to go
        // before the context it was opened in.
        if (handle_)
            libusb_close(handle_);
        libusb_exit(context_);
        UsbStandIn::TearDown();
    }
    // Returns 0 on success, as the request has no data stage, or a negative libusb error.
    int setBridgeSpeed(std::uint16_t index)
    {
        return libusb_control_transfer(handle_, 0x40, 0x9A, 0x1312, index, nullptr, 0, 2000);
    }
    // Needs the interface claimed first. A failed transfer, a time-out and an answer that pvAnswer
    // rejects all come back as nullopt.
    std::optional<Answer> exchange(const Bytes& frame)
    {
        // libusb takes a non-const buffer even for sending, hence the copy.
        Bytes out = frame;
        int sent = 0;
        if (libusb_bulk_transfer(handle_, 0x02, out.data(), static_cast<int>(out.size()), &sent, 200) != 0)
            return std::nullopt;
        std::uint8_t in[260];
        int got = 0;
        if (libusb_bulk_transfer(handle_, 0x82, in, sizeof in, &got, 200) != 0)
            return std::nullopt;
        return pvAnswer(Bytes(in, in + got));
    }
    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
};

TEST_F(Ch340, InterfaceClaimNeedsTheKernelDriverDetached)
{
    std::uint8_t buf[8] = {};
    int n = 0;
    // Opening the device is not enough: without a claim the transfer is refused. The steps below
    // then go through the order detach, claim, release, attach.
    EXPECT_EQ(libusb_bulk_transfer(handle_, 0x02, buf, 1, &n, 200), LIBUSB_ERROR_IO);
    EXPECT_EQ(libusb_kernel_driver_active(handle_, 0), 1);
    EXPECT_EQ(libusb_claim_interface(handle_, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_detach_kernel_driver(handle_, 0), 0);
    EXPECT_EQ(libusb_claim_interface(handle_, 0), 0);
    EXPECT_EQ(libusb_claim_interface(handle_, 1), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(libusb_attach_kernel_driver(handle_, 0), LIBUSB_ERROR_BUSY);  // still claimed
    EXPECT_EQ(libusb_release_interface(handle_, 0), 0);
    EXPECT_EQ(libusb_attach_kernel_driver(handle_, 0), 0);
    EXPECT_TRUE(sim::status(sim::kKsCh340)->kernelDriverAttached);
}

// The negotiation a host runs with a KS reader still at 9600 baud behind the bridge.
TEST_F(Ch340, LineSpeedNegotiationReachesTheReaderAt57600)
{
    ASSERT_EQ(libusb_detach_kernel_driver(handle_, 0), 0);
    ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    // A speed value the bridge does not accept stalls the control transfer, which libusb reports
    // as a pipe error.
    EXPECT_EQ(setBridgeSpeed(0x1234), LIBUSB_ERROR_PIPE);
    ASSERT_EQ(setBridgeSpeed(0x9883), 0);             // 57600
    EXPECT_FALSE(exchange(pvRequest(0x1C, {0x03})));  // the reader hears noise
    ASSERT_EQ(setBridgeSpeed(0xB282), 0);             // 9600
    // The answer still arrives with the bridge at 9600, while the status below already shows the
    // reader at 57600: the reader changes speed only after answering.
    const auto switched = exchange(pvRequest(0x1C, {0x03}));
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->status, 0x10);
    EXPECT_EQ(sim::status(sim::kKsCh340)->readerLineSpeed, 57600u);
    // The reset returns the bridge to 9600 but leaves the reader at 57600, so they cannot talk
    // until the bridge is set again.
    EXPECT_EQ(libusb_reset_device(handle_), 0);
    EXPECT_EQ(sim::status(sim::kKsCh340)->bridgeLineSpeed, 9600u);
    EXPECT_FALSE(exchange(pvRequest(0x10)));
    ASSERT_EQ(setBridgeSpeed(0x9883), 0);
    const auto version = exchange(pvRequest(0x10));
    ASSERT_TRUE(version);
    EXPECT_EQ(std::string(version->data.begin(), version->data.end()), "SKKS-C340 VERNO:1.15");
    const auto log = sim::transfers(sim::kKsCh340);
    // The four are the setBridgeSpeed calls, the refused one included; the device reset is not
    // logged as a control transfer.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const sim::Transfer& t) { return t.kind == sim::Transfer::Kind::control; }),
              4);
    libusb_close(handle_);
    // Keeps TearDown from closing the handle a second time.
    handle_ = nullptr;
    const auto after = sim::status(sim::kKsCh340);
    EXPECT_FALSE(after->interfaceClaimed);
    EXPECT_FALSE(after->kernelDriverAttached);  // closing does not give the device back to the kernel
}

TEST_F(Ch340, GoneDeviceReportsNoDevice)
{
    ASSERT_EQ(libusb_detach_kernel_driver(handle_, 0), 0);
    ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
    sim::detach(sim::kKsCh340);
    // The claim and the handle are still held, so the error comes from the missing device and not
    // from a skipped step.
    EXPECT_EQ(setBridgeSpeed(0x9883), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(libusb_open_device_with_vid_pid(context_, 0x1A86, 0x7523), nullptr);
    libusb_device_handle* wrapped = nullptr;
    EXPECT_EQ(libusb_wrap_sys_device(context_, 3, &wrapped), LIBUSB_ERROR_NOT_SUPPORTED);
}

TEST_F(Ch340, DeviceListOpensWhatItListsAndARefusedNodeSaysSo)
{
    ASSERT_TRUE(sim::attach(sim::kPvHid, oneCard()));
    libusb_device** list = nullptr;
    ASSERT_EQ(libusb_get_device_list(context_, &list), 2);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
    // The list ends with a null entry. The CH340 was attached first yet comes second, which is why
    // list[1] is used for it below.
    for (libusb_device** entry = list; *entry; ++entry) {
        libusb_device_descriptor descriptor{};
        ASSERT_EQ(libusb_get_device_descriptor(*entry, &descriptor), 0);
        EXPECT_EQ(descriptor.bLength, LIBUSB_DT_DEVICE_SIZE);
        ids.emplace_back(descriptor.idVendor, descriptor.idProduct);
    }
    EXPECT_EQ(ids, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x0483, 0x5751},
                                                                         {0x1A86, 0x7523}}));  // by device type

    libusb_device_handle* second = nullptr;
    ASSERT_EQ(libusb_open(list[1], &second), 0);
    // The fixture's own handle is the other one.
    EXPECT_EQ(sim::status(sim::kKsCh340)->openHandles, 2);
    libusb_close(second);

    ASSERT_TRUE(sim::denyAccess(sim::kKsCh340, true));
    EXPECT_EQ(libusb_open(list[1], &second), LIBUSB_ERROR_ACCESS);
    // `second` still held the closed handle, so this shows that a failed open overwrites it with
    // null.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(libusb_open_device_with_vid_pid(context_, 0x1A86, 0x7523), nullptr);
    sim::detach(sim::kKsCh340);
    // With the refusal lifted, the last open can fail only because the device is gone. The entry
    // stays usable until the list is freed.
    sim::denyAccess(sim::kKsCh340, false);
    EXPECT_EQ(libusb_open(list[1], &second), LIBUSB_ERROR_NO_DEVICE);  // unplugged after listing
    libusb_free_device_list(list, 1);

    ASSERT_TRUE(sim::denyAccess(sim::kPvHid, true));
    // hid_open returns just null on failure, so errno has to tell a refusal from an absent device;
    // clearing it rules out an older value.
    errno = 0;
    EXPECT_EQ(hid_open(0x0483, 0x5751, nullptr), nullptr);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(UsbStandIn, OnlyUsbDeviceTypesAttach)
{
    std::string error;
    // A refused type leaves nothing behind: the message names the number and status() stays empty.
    EXPECT_FALSE(sim::attach(2, oneCard(), &error));
    EXPECT_NE(error.find("device type 2"), std::string::npos);
    EXPECT_FALSE(sim::status(2));
}

}  // namespace
