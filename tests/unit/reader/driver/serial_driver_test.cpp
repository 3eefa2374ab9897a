// The serial drivers on emulated readers behind real pseudo-terminals, opened by the serial library.
#include <chrono>

#include "reader/driver/rf_reader.hpp"
#include "reader/transport/serial_port_search.hpp"
#include "tests/unit/reader/driver_of.hpp"
#include "tests/unit/reader/pty_reader.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Fault = sim::AnswerFault::Kind;

// Opens a serial driver on an emulated reader's pseudo-terminal for each test. A test calls openKs
// or openTd first; the other helpers use the server and the driver which those set up.
class SerialDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last found ports are kept outside the fixture, so what one test leaves there would
        // reach the next one without this.
        Dovrel::setLastFoundPort(Dovrel::SerialFamily::Ks, "");
        Dovrel::setLastFoundPort(Dovrel::SerialFamily::Td, "");
    }

    // ASSERT needs a void function, and a failed one leaves only this helper: the calling test
    // goes on.
    void openKs(unsigned lineSpeed = 57600)
    {
        server = startKsReader(lineSpeed);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(reader.createDriver(Dovrel::kDeviceKsSerial));
        reader.setPort(Dovrel::kDeviceKsSerial, server->slavePath());
        ASSERT_TRUE(reader.openWithProbe(false));
    }

    void openTd()
    {
        server = startTdReader();
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(reader.createDriver(Dovrel::kDeviceTdSerial));
        reader.setPort(Dovrel::kDeviceTdSerial, server->slavePath());
        ASSERT_TRUE(reader.openWithProbe(false));
    }

    // Sends the version command of whichever frame family is open, 0x10 or 0x16. The second cast
    // is not checked, so one of the two readers must be open.
    int versionExchange()
    {
        if (auto* pv = driverOf<Dovrel::IPVReader>(reader))
            return pv->exchange(0x10, {});
        return driverOf<Dovrel::ITDKmrReader>(reader)->exchange(0x16, {});
    }

    void injectFault(sim::AnswerFault fault)
    {
        server->withFrontEnd([&](sim::FrontEnd& frontEnd) { frontEnd.injectFault(fault); });
    }

    // Copies the frame inside the callback, so the result stays valid while the front end goes on
    // working. It is empty when no frame has arrived.
    Bytes lastFrame()
    {
        Bytes frame;
        server->withFrontEnd([&](sim::FrontEnd& frontEnd) {
            if (!frontEnd.frames().empty())
                frame = frontEnd.frames().back();
        });
        return frame;
    }

    // Members are destroyed in reverse order, so the reader goes before the server whose
    // pseudo-terminal it has open.
    std::unique_ptr<sim::PtyServer> server;
    RfReader reader;
};

TEST_F(SerialDriver, KsReaderAnswersVersionAndBeep)
{
    openKs();
    EXPECT_EQ(reader.rfMode, 1);
    std::string version;
    EXPECT_TRUE(reader.readVersion(version));
    EXPECT_EQ(version, "PV_KS-C340 Kelmora:1.15");
    EXPECT_TRUE(reader.beep(200));
    // Length 2 counts the command 0x1B and its one data byte; the last two bytes are the CRC.
    EXPECT_EQ(lastFrame(), (Bytes{0xFE, 0x02, 0x02, 0x1B, 200, 0x25, 0x31}));
}

TEST_F(SerialDriver, KsReaderStillAt9600IsMovedTo57600)
{
    openKs(9600);
    // Both ends must have changed: a host at 57600 with a reader still at 9600 could not talk.
    EXPECT_EQ(server->hostLineSpeed(), 57600u);
    unsigned readerSpeed = 0;
    server->withFrontEnd([&](sim::FrontEnd& frontEnd) { readerSpeed = frontEnd.lineSpeed(); });
    EXPECT_EQ(readerSpeed, 57600u);
    std::string version;
    EXPECT_TRUE(reader.readVersion(version));
}

TEST_F(SerialDriver, TdReaderAnswersVersionBeepAndProtocol)
{
    openTd();
    std::string version;
    EXPECT_TRUE(reader.readVersion(version));
    EXPECT_EQ(version, "ver:0215");
    EXPECT_EQ(server->hostLineSpeed(), 115200u);
    EXPECT_TRUE(reader.beep(200));
    // Byte 7 is the first data byte of a TD frame. The 200 asked for arrives as 100, while the KS
    // reader above gets 200.
    EXPECT_EQ(lastFrame()[7], 100);
    EXPECT_TRUE(reader.setRfType(4, false));
    EXPECT_EQ(reader.rfMode, 4);
}

TEST_F(SerialDriver, FaultyAnswersGiveExchangeResults)
{
    // Expected results: -1 for too few bytes, -2 for a wrong header, length or command, -3 for a
    // wrong check value, and a positive number for the reader's own status. Only TD answers repeat
    // the command, so otherCommand has no KS case.
    struct Case {
        bool td;
        Fault fault;
        int result;
    };
    const Case cases[] = {
        {false, Fault::badCheck, -3},       {false, Fault::badHeader, -2},  {false, Fault::shortAnswer, -1},
        {false, Fault::lengthMismatch, -2}, {false, Fault::status, 0x11},   {true, Fault::badCheck, -3},
        {true, Fault::badHeader, -2},       {true, Fault::shortAnswer, -1}, {true, Fault::lengthMismatch, -2},
        {true, Fault::otherCommand, -2},    {true, Fault::status, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.td ? "TD" : "KS") << " fault " << int(c.fault));
        c.td ? openTd() : openKs();
        injectFault({c.fault, 0x11});
        EXPECT_EQ(versionExchange(), c.result);
        // A second exchange must succeed, which shows that the fault hit one answer and left no
        // stray bytes for the next.
        EXPECT_EQ(versionExchange(), 0);
        reader.close();
        server.reset();
    }
}

TEST_F(SerialDriver, VanishingReaderFailsWithinItsTimeOut)
{
    for (const bool td : {false, true}) {
        td ? openTd() : openKs();
        // The reader is still open when its pseudo-terminal goes away.
        server.reset();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(versionExchange(), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        reader.close();
    }
}

TEST_F(SerialDriver, SilentReaderFailsAfterItsReadTimeOut)
{
    openTd();
    server->withFrontEnd([](sim::FrontEnd& frontEnd) { frontEnd.setAnswering(false); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(versionExchange(), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the driver really waited for an answer instead of giving up at
    // once.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
