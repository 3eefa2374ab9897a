// Driver selection and the settings that need no device.
#include "reader/driver/rf_reader.hpp"

#include "tests/unit/reader/driver_of.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// No createDriver() call comes first, so these are the values a reader has before a device type is
// chosen.
TEST(RfReaderDriver, StartsClosedWithDefaults)
{
    RfReader reader;
    EXPECT_EQ(reader.keepPortOpen, 1);
    EXPECT_EQ(reader.devType, 0);
    EXPECT_EQ(reader.rfMode, 0);
    EXPECT_EQ(reader.cardState, 0xFF);
    EXPECT_EQ(reader.rfidConnection, "RDType=RL8000;CommType=USB;AddrMode=0;SerNum=");
    EXPECT_EQ(reader.reservedQuery(), 0);
}

TEST(RfReaderDriver, EachTypeGetsItsOwnDriverAndFamily)
{
    struct Case {
        std::uint8_t type;
        // The driver interface expected for the type: IPVReader, ITDKmrReader or ILXReader. One is
        // true in each row.
        bool pv, td, lx;
    };
    const Case cases[] = {
        {1, false, false, true}, {2, true, false, false}, {3, false, true, false},
        {4, true, false, false}, {5, false, true, false}, {6, true, false, false},
    };
    RfReader reader;
    for (const auto& c : cases) {
        // Both are moved off their defaults before each switch, because one reader goes through
        // all six types and createDriver() must reset the card state left by the previous one.
        reader.rfMode = 1;
        reader.cardState = 3;
        ASSERT_TRUE(reader.createDriver(c.type)) << int(c.type);
        EXPECT_EQ(reader.devType, c.type);
        EXPECT_EQ(reader.autoDetect, 0);
        EXPECT_EQ(reader.rfMode, 0);
        EXPECT_EQ(reader.cardState, 0xFF);
        EXPECT_EQ(driverOf<Dovrel::IPVReader>(reader) != nullptr, c.pv) << int(c.type);
        EXPECT_EQ(driverOf<Dovrel::ITDKmrReader>(reader) != nullptr, c.td) << int(c.type);
        EXPECT_EQ(driverOf<Dovrel::ILXReader>(reader) != nullptr, c.lx) << int(c.type);
        // Ordered by type number, so type n is at index n - 1: type 4 gives drivers[3], the PV HID
        // driver.
        const bool drivers[] = {
            driverOf<Dovrel::LXReaderHid>(reader) != nullptr,    driverOf<Dovrel::KSReaderSerial>(reader) != nullptr,
            driverOf<Dovrel::TDReaderCH9326>(reader) != nullptr, driverOf<Dovrel::PVReaderHid>(reader) != nullptr,
            driverOf<Dovrel::TDReaderSerial>(reader) != nullptr, driverOf<Dovrel::KSReaderCH340>(reader) != nullptr,
        };
        // The count also catches a driver that answers to two of these classes, which checking the
        // expected entry alone would miss.
        EXPECT_EQ(std::count(std::begin(drivers), std::end(drivers), true), 1) << "one driver, type " << int(c.type);
        EXPECT_TRUE(drivers[c.type - 1]) << "the driver of type " << int(c.type);
    }
}

TEST(RfReaderDriver, AutomaticSearchIsStoredAsTdCh9326)
{
    RfReader reader;
    // Type 0 is not kept as the device type. The reader holds type 3 with its driver at once, and
    // autoDetect alone records that a search was asked for.
    ASSERT_TRUE(reader.createDriver(0));
    EXPECT_EQ(reader.devType, 3);
    EXPECT_EQ(reader.autoDetect, 1);
    EXPECT_NE(driverOf<Dovrel::TDReaderCH9326>(reader), nullptr);
}

TEST(RfReaderDriver, UnknownTypeFailsEveryOperation)
{
    RfReader reader;
    // The refused number is still stored in devType. With no usable driver, each operation must
    // return false, and readVersion() must leave the caller's string alone.
    EXPECT_FALSE(reader.createDriver(8));
    EXPECT_EQ(reader.devType, 8);
    std::string version = "untouched";
    EXPECT_FALSE(reader.openWithProbe(true));
    EXPECT_FALSE(reader.readVersion(version));
    EXPECT_EQ(version, "untouched");
    EXPECT_FALSE(reader.beep(100));
    EXPECT_FALSE(reader.setLed(1));
    EXPECT_FALSE(reader.setLeds(1, 1));
    EXPECT_FALSE(reader.resetRf());
    EXPECT_FALSE(reader.setRfType(1, true));
}

// This binary never loads the RFID library's stand-ins, and no machine has the vendor's library for Linux.
TEST(RfReaderDriver, Rl8000WithoutItsLibraryFailsEveryOperation)
{
    RfReader reader;
    // Unlike an unknown type, this one is accepted and gets a driver even though the library
    // cannot be loaded; the failure shows only when the reader is opened or used.
    EXPECT_TRUE(reader.createDriver(255));
    EXPECT_NE(driverOf<Dovrel::RL8000Reader>(reader), nullptr);
    EXPECT_FALSE(reader.openWithProbe(true));
    EXPECT_EQ(reader.rfMode, 0);
    std::string version = "untouched";
    EXPECT_FALSE(reader.readVersion(version));
    EXPECT_EQ(version, "untouched");
    EXPECT_FALSE(reader.beep(100));
    EXPECT_FALSE(reader.resetRf());
    EXPECT_FALSE(reader.setRfType(1, false));
}

// Unit tests reach no pcscd (their PC/SC socket path leads nowhere): the PC/SC type opens nothing and
// its commands fail without a reader.
TEST(RfReaderDriver, PcscWithoutItsDaemonFailsEveryOperation)
{
    RfReader reader;
    EXPECT_TRUE(reader.createDriver(7));
    EXPECT_NE(driverOf<Dovrel::PcscReader>(reader), nullptr);
    EXPECT_FALSE(reader.openWithProbe(true));
    // The failed open leaves its cause and place in the reader. `where` is a C string, so its text
    // is compared, not its address.
    EXPECT_EQ(reader.openFailure().cause, Dovrel::OpenFailure::NoDevice);
    EXPECT_STREQ(reader.openFailure().where, "PC/SC reader");
    EXPECT_EQ(reader.rfMode, 0);
    std::string version = "untouched";
    EXPECT_FALSE(reader.readVersion(version));
    EXPECT_EQ(version, "untouched");
    EXPECT_FALSE(reader.resetRf());
    Iso14443ACard card;
    // The driver's type A interface can be reached without an open reader, so request() itself has
    // to report the failure.
    EXPECT_FALSE(reader.family()->typeA()->request(true, card));
}

TEST(RfReaderDriver, SetPortStoresPerType)
{
    RfReader reader;
    // No driver has been created: setPort() picks the field by the type passed in, not by the
    // reader's current type. For 255 the text is a whole connection string, and for 7 a reader
    // name.
    EXPECT_TRUE(reader.setPort(2, "/dev/ttyUSB0"));
    EXPECT_TRUE(reader.setPort(5, "/dev/ttyS1"));
    EXPECT_TRUE(reader.setPort(255, "RDType=RL8000;CommType=COM;COMName=COM3"));
    EXPECT_TRUE(reader.setPort(7, "Desk PCD"));
    // Type 3 takes no port setting, so the call is refused, and the checks below show that the
    // four stored values survive it.
    EXPECT_FALSE(reader.setPort(3, "/dev/ttyS2"));
    EXPECT_EQ(reader.ksSerialPort, "/dev/ttyUSB0");
    EXPECT_EQ(reader.tdSerialPort, "/dev/ttyS1");
    EXPECT_EQ(reader.rfidConnection, "RDType=RL8000;CommType=COM;COMName=COM3");
    EXPECT_EQ(reader.pcscReaderName, "Desk PCD");
}

}  // namespace
