// The HID and USB transports on the emulated devices.
#include "reader/transport/hid.hpp"
#include "reader/transport/usb.hpp"

#include <array>

#include "reader/transport/device_ids.hpp"
#include "tests/unit/reader/usb_fixture.hpp"

namespace {

using UsbTransport = EmulatedUsb;

TEST_F(UsbTransport, ClosedUsbTouchesNothing)
{
    Dovrel::Usb usb;
    usb.close();
    // A slot holds the number of its claimed interface, and 0 is a valid number, so a free slot is
    // marked with -1.
    EXPECT_TRUE(std::all_of(usb.claimed().begin(), usb.claimed().end(), [](int slot) { return slot == -1; }));
    std::array<std::uint8_t, 8> buf{};
    EXPECT_EQ(usb.claimInterface(0), Dovrel::Usb::kClosed);
    EXPECT_EQ(usb.read(0x82, buf.data(), 8, 200), Dovrel::Usb::kClosed);
    EXPECT_EQ(usb.setBaudRate(9600), Dovrel::Usb::kClosed);
    // SetUp zeroed the call counts, so zeros here prove that neither close() nor the refused calls
    // reached these libusb functions.
    EXPECT_EQ(sim::callCount("libusb_release_interface"), 0);
    EXPECT_EQ(sim::callCount("libusb_close"), 0);
    EXPECT_EQ(sim::callCount("libusb_bulk_transfer"), 0);
}

TEST_F(UsbTransport, ClaimsOnceAndHandsInterfacesBackOnClose)
{
    attach(sim::kKsCh340);
    Dovrel::Usb usb;
    ASSERT_TRUE(usb.openById(Dovrel::kCh340BridgeId, 0));
    // The device is open, yet interface 32 is refused with kClosed. The single libusb claim
    // counted below belongs to interface 0, so the refusal came before libusb was called.
    EXPECT_EQ(usb.claimInterface(32), Dovrel::Usb::kClosed);
    EXPECT_EQ(usb.claimInterface(0), 0);
    EXPECT_EQ(sim::callCount("libusb_claim_interface"), 1);
    EXPECT_EQ(usb.claimed()[0], 0);
    EXPECT_TRUE(sim::status(sim::kKsCh340)->interfaceClaimed);
    usb.close();
    EXPECT_FALSE(usb.isOpen());
    EXPECT_EQ(usb.claimed()[0], -1);
    // The status is fetched again because close() has several duties: release the interface, leave
    // the kernel driver attached and drop the handle. Missing one would keep the device from its
    // next user.
    const auto status = sim::status(sim::kKsCh340);
    EXPECT_FALSE(status->interfaceClaimed);
    EXPECT_TRUE(status->kernelDriverAttached);
    EXPECT_EQ(status->openHandles, 0);
}

TEST_F(UsbTransport, MissingDeviceLeavesUsbClosed)
{
    Dovrel::Usb usb;
    EXPECT_FALSE(usb.openById(Dovrel::kCh340BridgeId, 0));
    EXPECT_FALSE(usb.isOpen());
}

TEST_F(UsbTransport, Ch340LineSpeedTable)
{
    attach(sim::kKsCh340);
    Dovrel::Usb usb;
    ASSERT_TRUE(usb.openById(Dovrel::kCh340BridgeId, 0));
    // Drops whatever opening the device logged, so that the empty check below speaks for
    // setBaudRate alone.
    sim::clearLogs(sim::kKsCh340);
    EXPECT_EQ(usb.setBaudRate(250000), Dovrel::Usb::kUnknownBaudRate);
    EXPECT_TRUE(transfersOf(sim::kKsCh340, sim::Transfer::Kind::control).empty());
    struct Case {
        std::uint32_t baud;
        std::uint16_t index;
    };
    // Each speed must go out as one control transfer with the same value and its own index: 9600
    // sends index 0xB282, 115200 sends 0xCC83. The bridge's resulting speed is checked too, so a
    // wrong table entry shows up on both sides.
    for (const Case c : {Case{9600, 0xB282}, Case{57600, 0x9883}, Case{115200, 0xCC83}, Case{110, 0x9680}}) {
        sim::clearLogs(sim::kKsCh340);
        ASSERT_EQ(usb.setBaudRate(c.baud), 0) << c.baud;
        const auto controls = transfersOf(sim::kKsCh340, sim::Transfer::Kind::control);
        // Must be fatal, because controls[0] is read next.
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].value, 0x1312);
        EXPECT_EQ(controls[0].index, c.index) << c.baud;
        EXPECT_EQ(sim::status(sim::kKsCh340)->bridgeLineSpeed, c.baud);
    }
}

TEST_F(UsbTransport, HidOnlyOpensByIds)
{
    attach(sim::kPvHid);
    Dovrel::Hid hid;
    // Fails although a HID device is attached; the same object then opens through openById.
    EXPECT_FALSE(hid.open(0, 0));
    std::array<std::uint8_t, 65> report{};
    EXPECT_EQ(hid.write(report.data(), report.size()), -1);
    EXPECT_EQ(hid.getFeatureReport(report.data(), report.size(), 0), -1);
    EXPECT_EQ(sim::callCount("hid_write"), 0);
    ASSERT_TRUE(hid.openById(Dovrel::kPvReaderId));
    EXPECT_TRUE(hid.isOpen());
    hid.close();
    // The second close must be a no-op: hid_close frees the handle, so passing it twice would be a
    // double free.
    hid.close();
    EXPECT_EQ(sim::callCount("hid_close"), 1);
}

TEST_F(UsbTransport, FeatureReportRetriesUntilItsTimeOut)
{
    attach(sim::kLxHid);
    Dovrel::Hid hid;
    ASSERT_TRUE(hid.openById(Dovrel::kLxReaderId));
    // Detached after opening, so the handle exists but its feature reports fail.
    sim::detach(sim::kLxHid);
    std::array<std::uint8_t, 255> report{};
    report[0] = 6;

    // A time-out of 0 still makes one attempt, and no retry.
    EXPECT_LT(hid.getFeatureReport(report.data(), report.size(), 0), 0);
    EXPECT_EQ(sim::callCount("hid_get_feature_report"), 1);

    sim::resetCallCounts();
    int result = 0;
    // With 100 ms the call keeps retrying and may not give up early. The upper bound of 1000
    // leaves room for a slow machine.
    const auto elapsed = timed([&] { result = hid.getFeatureReport(report.data(), report.size(), 100); });
    EXPECT_LT(result, 0);
    EXPECT_GE(elapsed.count(), 100);
    EXPECT_LT(elapsed.count(), 1000);
    EXPECT_GT(sim::callCount("hid_get_feature_report"), 1);
    // Retries pause between calls rather than spinning.
    EXPECT_LT(sim::callCount("hid_get_feature_report"), 200);
}

}  // namespace
