// Opening, the serial port search and the automatic search over device types, on emulated readers.
#include "reader/driver/rf_reader.hpp"

#include "tests/unit/reader/driver_of.hpp"

#include "reader/transport/serial_port_search.hpp"
#include "tests/unit/reader/port_listing_stub.hpp"
#include "tests/unit/reader/pty_reader.hpp"
#include "tests/unit/reader/usb_fixture.hpp"

namespace {

using Kind = sim::Transfer::Kind;
using Bytes = std::vector<std::uint8_t>;

// Adds the serial side to the emulated USB bus: a stubbed port listing and the memory of the last
// port found, which is kept per serial family.
class ReaderOpening : public EmulatedUsb {
protected:
    void SetUp() override
    {
        EmulatedUsb::SetUp();
        port_listing_stub::reset();
        // The remembered ports belong to the process, not to a reader. Left over from an earlier
        // test, they would be tried before the listing and change the counts expected here.
        Dovrel::setLastFoundPort(Dovrel::SerialFamily::Ks, "");
        Dovrel::setLastFoundPort(Dovrel::SerialFamily::Td, "");
    }

    // How far a search got, measured by calls: an HID attempt opens through hidapi, the CH340
    // attempt lists the libusb devices, and a serial attempt lists the ports. The counts run on
    // until they are reset.
    struct Attempts {
        int hidOpens;
        int usbOpens;
        int portListings;
    };

    static Attempts attempts()
    {
        return {sim::callCount("hid_open"), sim::callCount("libusb_get_device_list"), port_listing_stub::listCalls()};
    }

    RfReader reader;
};

TEST_F(ReaderOpening, AutomaticSearchWithNoReaderTriesEveryTypeAndEndsAtTdCh9326)
{
    ASSERT_TRUE(reader.createDriver(0));
    EXPECT_FALSE(reader.openAny());
    // 3, 1, 4 over hidapi, 6 over libusb, then 5 and 2 each list the serial ports.
    const Attempts tried = attempts();
    EXPECT_EQ(tried.hidOpens, 3);
    EXPECT_EQ(tried.usbOpens, 1);
    EXPECT_EQ(tried.portListings, 2);
    // After a failed search the reader is back in the state createDriver(0) gives, not left at
    // type 2, the last one tried.
    EXPECT_EQ(reader.devType, 3);
    EXPECT_EQ(reader.autoDetect, 1);
    EXPECT_NE(driverOf<Dovrel::TDReaderCH9326>(reader), nullptr);
}

TEST_F(ReaderOpening, AutomaticSearchStopsAtTheFirstTypeFoundInItsOrder)
{
    struct Case {
        std::uint8_t type;
        Attempts before;  // what the search tried up to and including the type found
    };
    // The rows follow the search order 3, 1, 4, 6, 5, 2, and the counts add up along it. Type 6 is
    // found after three HID opens and one libusb listing, {3, 1, 0}; type 2 comes last, after the
    // port listing for type 5 and its own, {3, 1, 2}.
    const Case cases[] = {
        {3, {1, 0, 0}}, {1, {2, 0, 0}}, {4, {3, 0, 0}}, {6, {3, 1, 0}}, {5, {3, 1, 1}}, {2, {3, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Called by hand because the framework runs it once per test, while each row expects
        // counts from zero and no remembered port.
        SetUp();
        // Declared outside the branch so that the emulated serial reader lives until the end of
        // the round; its port must exist while the search opens it.
        std::unique_ptr<sim::PtyServer> server;
        if (c.type == 5 || c.type == 2) {
            server = c.type == 5 ? startTdReader() : startKsReader(57600);
            ASSERT_NE(server, nullptr);
            port_listing_stub::setPorts({port_listing_stub::ch340Port(server->slavePath())});
        } else {
            attach(c.type);
        }
        RfReader automatic;
        ASSERT_TRUE(automatic.createDriver(0));
        ASSERT_TRUE(automatic.openAny());
        EXPECT_EQ(automatic.devType, c.type);
        EXPECT_EQ(automatic.autoDetect, 1);
        const Attempts tried = attempts();
        EXPECT_EQ(tried.hidOpens, c.before.hidOpens);
        EXPECT_EQ(tried.usbOpens, c.before.usbOpens);
        EXPECT_EQ(tried.portListings, c.before.portListings);
        automatic.close();
        // A device left attached could end the next search too early: type 3, for one, comes
        // before all the others.
        sim::detachAll();
    }
}

TEST_F(ReaderOpening, OpenWithProbeWithNoReader)
{
    ASSERT_TRUE(reader.createDriver(0));
    // With false, a search that finds nothing is not repeated, hence three HID opens. No HID write
    // follows either, as there is no open device to probe.
    EXPECT_FALSE(reader.openWithProbe(false));
    EXPECT_EQ(attempts().hidOpens, 3);
    EXPECT_EQ(sim::callCount("hid_write"), 0);

    // Both sets of counters restart, so the totals below are exactly two searches: 2 × 3 HID
    // opens, 2 × 1 libusb listings and 2 × 2 port listings.
    sim::resetCallCounts();
    port_listing_stub::reset();
    EXPECT_FALSE(reader.openWithProbe(true));
    // Probe on the closed reader, close, one more search.
    const Attempts tried = attempts();
    EXPECT_EQ(tried.hidOpens, 6);
    EXPECT_EQ(tried.usbOpens, 2);
    EXPECT_EQ(tried.portListings, 4);
    EXPECT_EQ(reader.devType, 3);
}

TEST_F(ReaderOpening, OpenWithProbeRetriesOnceAfterAFailedProbe)
{
    attach(sim::kPvHid);
    ASSERT_TRUE(reader.createDriver(4));
    // The device opens normally but its answer carries a bad check value, so the probe fails
    // rather than the open.
    sim::injectFault(sim::kPvHid, {sim::AnswerFault::Kind::badCheck, 0});
    // The argument is false, yet the reader is opened a second time: a failed probe earns a retry
    // even where a failed open does not.
    EXPECT_TRUE(reader.openWithProbe(false));
    EXPECT_EQ(attempts().hidOpens, 2);
    EXPECT_EQ(reader.rfMode, 1);
}

TEST_F(ReaderOpening, Ch9326ConfigurationGoesOutOnEveryOpen)
{
    attach(sim::kTdCh9326);
    ASSERT_TRUE(reader.createDriver(3));
    ASSERT_TRUE(reader.openCurrent());
    // The device is already open, so this call must send the configuration again without a second
    // hid_open, as the counts below show.
    ASSERT_TRUE(reader.openCurrent());
    const auto reports = transfersOf(sim::kTdCh9326, Kind::sendFeature);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports)
        EXPECT_EQ(report.data, (Bytes{0x00, 0xFF, 0xC7, 0x83, 0xCC, 0x10}));
    EXPECT_EQ(attempts().hidOpens, 1);
}

TEST_F(ReaderOpening, Ch340ReaderAt9600IsMovedTo57600WithAReset)
{
    // The reader starts at either speed and must end at 57600. Only the 9600 start needs a reset,
    // so a reader already at the right speed is not disturbed.
    for (const unsigned powerUpSpeed : {57600u, 9600u}) {
        SCOPED_TRACE(powerUpSpeed);
        sim::Scenario scenario;
        scenario.ksLineSpeed = powerUpSpeed;
        attach(sim::kKsCh340, scenario);
        RfReader ks;
        ASSERT_TRUE(ks.createDriver(6));
        ASSERT_TRUE(ks.openWithProbe(false));
        EXPECT_EQ(ks.rfMode, 1);
        const auto status = sim::status(sim::kKsCh340);
        EXPECT_EQ(status->readerLineSpeed, 57600u);
        // The bridge and the reader behind it hold separate speeds. Both must agree, or exchanges
        // such as the version read below could not get through.
        EXPECT_EQ(status->bridgeLineSpeed, 57600u);
        EXPECT_EQ(status->resets, powerUpSpeed == 9600 ? 1 : 0);
        std::string version;
        EXPECT_TRUE(ks.readVersion(version));
        ks.close();
        sim::detachAll();
    }
}

TEST_F(ReaderOpening, FoundSerialPortIsRememberedAcrossReaders)
{
    auto server = startKsReader(57600);
    ASSERT_NE(server, nullptr);
    // The first listed port cannot be opened, so the search must go on to the second instead of
    // giving up.
    port_listing_stub::setPorts(
        {port_listing_stub::plainPort("/dev/nonexistent-tty"), port_listing_stub::ch340Port(server->slavePath())});
    ASSERT_TRUE(reader.createDriver(2));
    ASSERT_TRUE(reader.openAny());
    EXPECT_EQ(Dovrel::lastFoundPort(Dovrel::SerialFamily::Ks), server->slavePath());
    EXPECT_EQ(port_listing_stub::listCalls(), 1);

    // After a close, and in another reader of the process, the remembered port comes first.
    reader.close();
    RfReader another;
    ASSERT_TRUE(another.createDriver(2));
    EXPECT_TRUE(another.openAny());
    // Releases the port before the first reader opens it again.
    another.close();
    EXPECT_TRUE(reader.openAny());
    // Still the one listing from the first search: both later opens went straight to the
    // remembered port.
    EXPECT_EQ(port_listing_stub::listCalls(), 1);
}

TEST_F(ReaderOpening, StaleRememberedPortFallsBackToTheListing)
{
    auto server = startTdReader();
    ASSERT_NE(server, nullptr);
    Dovrel::setLastFoundPort(Dovrel::SerialFamily::Td, "/dev/nonexistent-tty");
    port_listing_stub::setPorts({port_listing_stub::plainPort(server->slavePath())});
    ASSERT_TRUE(reader.createDriver(5));
    EXPECT_TRUE(reader.openAny());
    // The dead path fails first, then one listing finds the reader, and its port replaces the
    // stale one in memory.
    EXPECT_EQ(port_listing_stub::listCalls(), 1);
    EXPECT_EQ(Dovrel::lastFoundPort(Dovrel::SerialFamily::Td), server->slavePath());
}

TEST_F(ReaderOpening, ConfiguredPortIsTheOnlyOneTried)
{
    auto server = startTdReader();
    ASSERT_NE(server, nullptr);
    port_listing_stub::setPorts({port_listing_stub::plainPort(server->slavePath())});
    ASSERT_TRUE(reader.createDriver(5));
    reader.setPort(5, "/dev/nonexistent-tty");
    // The working port is in the listing, but a configured path rules out the search, so the open
    // fails and the listing is never asked for.
    EXPECT_FALSE(reader.openAny());
    EXPECT_EQ(port_listing_stub::listCalls(), 0);
    reader.setPort(5, server->slavePath());
    EXPECT_TRUE(reader.openAny());
    // A port opened because it was configured is not remembered; the entry is still the empty one
    // from SetUp().
    EXPECT_EQ(Dovrel::lastFoundPort(Dovrel::SerialFamily::Td), "");
}

TEST_F(ReaderOpening, KeepPortOpenZeroOpensAndClosesAroundEveryExchange)
{
    auto server = startTdReader();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(reader.createDriver(5));
    // Set before opening, because the open decides whether the port stays open afterwards.
    reader.keepPortOpen = 0;
    reader.setPort(5, server->slavePath());
    ASSERT_TRUE(reader.openWithProbe(false));
    // The open succeeded, yet the port is closed again. openPerExchange is what tells later
    // exchanges to open it for themselves.
    EXPECT_FALSE(driverOf<Dovrel::TDReaderSerial>(reader)->isPortOpen());
    EXPECT_EQ(driverOf<Dovrel::TDReaderSerial>(reader)->openPerExchange, 1);
    // The second round shows that an exchange can reopen the port after the previous one closed
    // it.
    for (int round = 0; round < 2; ++round) {
        std::string version;
        EXPECT_TRUE(reader.readVersion(version));
        EXPECT_EQ(version, "ver:0215");
        EXPECT_FALSE(driverOf<Dovrel::TDReaderSerial>(reader)->isPortOpen());
    }
    // A new open finds the marked port at once, without probing.
    EXPECT_TRUE(reader.openCurrent());
    reader.close();
    // close() must also drop the mark, as the port is already shut and the mark is the only sign
    // that the reader counts as open.
    EXPECT_EQ(driverOf<Dovrel::TDReaderSerial>(reader)->openPerExchange, 0);
}

}  // namespace

// A search tries several types and can fail differently at each, so the reader has to keep the
// cause that helps most, not simply the last one.
TEST_F(ReaderOpening, AFailedOpenTellsTheMostTellingCauseAndWhereItMetIt)
{
    using Dovrel::OpenFailure;
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t attached;  // 0: nothing
        bool denied;
        bool silent;
        OpenFailure cause;
        const char* where;
    };
    // In the search with a refused node, type 6 meets the refusal, and types 5 and 2 after it find
    // nothing. The result must still be PermissionDenied at the KS CH340 reader. "automatic
    // search" is named only when no type found a device.
    const Case cases[] = {
        {"hid, nothing attached", 4, 0, false, false, OpenFailure::NoDevice, "PV HID reader"},
        {"hid node refused", 4, sim::kPvHid, true, false, OpenFailure::PermissionDenied, "PV HID reader"},
        {"libusb node refused", 6, sim::kKsCh340, true, false, OpenFailure::PermissionDenied, "KS CH340 reader"},
        {"hid reader silent", 1, sim::kLxHid, false, true, OpenFailure::NoAnswer, "LX HID reader"},
        {"search, nothing attached", 0, 0, false, false, OpenFailure::NoDevice, "automatic search"},
        {"search meets a refused node", 0, sim::kKsCh340, true, false, OpenFailure::PermissionDenied,
         "KS CH340 reader"},
        {"RL8000 without its vendor library", 255, 0, false, false, OpenFailure::NotDriven, "RL8000 reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.attached != 0) {
            attach(c.attached);
            sim::denyAccess(c.attached, c.denied);
            sim::setAnswering(c.attached, !c.silent);
        }
        RfReader failing;
        ASSERT_TRUE(failing.createDriver(c.type));
        // True asks for another search after a failed one, so the cause must also survive the
        // repeat.
        EXPECT_FALSE(failing.openWithProbe(true));
        EXPECT_EQ(failing.openFailure().cause, c.cause) << Dovrel::openFailureText(failing.openFailure().cause);
        EXPECT_STREQ(failing.openFailure().where, c.where);
        sim::detachAll();
    }

    // Serial: a configured port that does not exist, and one where no reader answers.
    auto server = startTdReader();
    ASSERT_NE(server, nullptr);
    // The port stays open while the reader behind it falls silent, so opening works and only the
    // probe fails. That separates NoAnswer from the NoDevice of a missing path.
    server->withFrontEnd([](sim::FrontEnd& reader) { reader.setAnswering(false); });
    // The literal is wrapped in a string so that both pairs have the same type, which the braced
    // list needs.
    for (const auto& [port, cause] : {std::pair{std::string("/dev/nonexistent-tty"), OpenFailure::NoDevice},
                                      std::pair{server->slavePath(), OpenFailure::NoAnswer}}) {
        SCOPED_TRACE(port);
        RfReader serial;
        ASSERT_TRUE(serial.createDriver(5));
        serial.setPort(5, port);
        EXPECT_FALSE(serial.openWithProbe(false));
        EXPECT_EQ(serial.openFailure().cause, cause);
        EXPECT_STREQ(serial.openFailure().where, "TD serial reader");
    }
}
