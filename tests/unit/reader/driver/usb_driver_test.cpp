// The HID and CH340 drivers talking to the emulated readers through their real transport code.
#include <string>

#include "reader/driver/rf_reader.hpp"
#include "tests/unit/reader/driver_of.hpp"
#include "tests/unit/reader/usb_fixture.hpp"

namespace {

using Kind = sim::Transfer::Kind;
using Bytes = std::vector<std::uint8_t>;

// Attaches one emulated USB reader at a time and opens the matching driver on it. Tests then
// compare exchange results with the transfers and frames that the emulator logged. Loops over
// several types close the reader and detach everything before the next openReader.
class UsbDriver : public EmulatedUsb {
protected:
    void openReader(std::uint8_t type, sim::Scenario scenario = {})
    {
        // The device must be attached before the driver looks for it.
        attach(type, scenario);
        ASSERT_TRUE(reader.createDriver(type));
        ASSERT_TRUE(reader.openWithProbe(false)) << "type " << int(type);
        // Drops what was logged while opening, so that a test counts only its own traffic.
        sim::clearLogs(type);
    }

    // Sends one frame of the current family with this many data bytes.
    int exchangeWithData(std::size_t dataLength)
    {
        // The content does not matter here, only the length. The last cast below is unchecked: a
        // driver that is neither PV nor TD has to be LX.
        const Bytes data(dataLength, 0x5A);
        if (auto* pv = driverOf<Dovrel::IPVReader>(reader))
            return pv->exchange(0x1B, data);
        if (auto* td = driverOf<Dovrel::ITDKmrReader>(reader))
            return td->exchange(0x1D, data);
        return driverOf<Dovrel::ILXReader>(reader)->exchange(0xB4, 0x80, 0, data);
    }

    // The family's version command, which every reader answers.
    int versionExchange()
    {
        if (auto* pv = driverOf<Dovrel::IPVReader>(reader))
            return pv->exchange(0x10, {});
        if (auto* td = driverOf<Dovrel::ITDKmrReader>(reader))
            return td->exchange(0x16, {});
        // The LX version command needs these two data bytes; LxFrame.CheckValueOfKnownFrames has
        // the same request as a whole frame.
        const std::uint8_t data[] = {0x00, 0x20};
        return driverOf<Dovrel::ILXReader>(reader)->exchange(0xB0, 0x80, 0, data);
    }

    // The data bytes of the last frame the reader received.
    Bytes lastFrameData(std::uint8_t type, std::size_t dataOffset, std::size_t trailer)
    {
        // The frame must be at least dataOffset + trailer bytes long, or the range would run
        // backwards. A smaller offset keeps the command in the result: with 6 a TD frame gives the
        // command and its data, with 7 the data alone.
        const auto frames = sim::frames(type);
        if (frames.empty())
            return {};
        const auto& frame = frames.back();
        return Bytes(frame.begin() + static_cast<long>(dataOffset), frame.end() - static_cast<long>(trailer));
    }

    RfReader reader;
};

TEST_F(UsbDriver, PieceBoundariesOfEachHidDriver)
{
    // A piece is the part of a frame that one report carries. The report is larger by one leading
    // byte, and for the CH9326 by a second one that holds the number of frame bytes in it.
    struct Case {
        std::uint8_t type;
        Kind kind;
        std::size_t overhead;  // frame bytes besides the data
        std::size_t piece;
        std::size_t reportSize;
    };
    const Case cases[] = {
        {sim::kPvHid, Kind::outputReport, 6, 64, 65},
        {sim::kTdCh9326, Kind::outputReport, 8, 31, 33},
        {sim::kLxHid, Kind::sendFeature, 11, 254, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        openReader(c.type);
        // A frame that just fills one report, one that spills a single byte into a second, and one
        // that just fills two. The last would show an extra empty report.
        for (const std::size_t frameLength : {c.piece, c.piece + 1, 2 * c.piece}) {
            sim::clearLogs(c.type);
            // The result is ignored, as only the sent reports are of interest.
            exchangeWithData(frameLength - c.overhead);
            const auto reports = transfersOf(c.type, c.kind);
            // Division rounded up: with pieces of 64, a frame of 65 gives (65 + 63) / 64 = 2, and
            // one of 128 also gives 2.
            const std::size_t pieces = (frameLength + c.piece - 1) / c.piece;
            ASSERT_EQ(reports.size(), pieces) << "frame of " << frameLength;
            // The last report is full size too, however few frame bytes it carries.
            for (const auto& report : reports)
                EXPECT_EQ(report.data.size(), c.reportSize);
            if (c.type == sim::kTdCh9326) {
                EXPECT_EQ(reports.front().data[1], 31);
                // What remains for the last report: a frame of 32 bytes leaves 32 - 31 = 1, and
                // one of 62 leaves 31.
                EXPECT_EQ(reports.back().data[1], frameLength - (pieces - 1) * 31);
            }
            // The reader must have joined the pieces into a single frame of the original length,
            // without padding or lost bytes.
            ASSERT_EQ(sim::frames(c.type).size(), 1u);
            EXPECT_EQ(sim::frames(c.type).back().size(), frameLength);
        }
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, FaultyAnswersGiveExchangeResults)
{
    // The CH340 and CH9326 drivers tell a cut answer (-1) from a wrong length (-2). The PV and LX
    // HID drivers give -3 for both.
    struct Case {
        std::uint8_t type;
        sim::AnswerFault::Kind fault;
        int result;
    };
    using F = sim::AnswerFault::Kind;
    const Case cases[] = {
        {sim::kPvHid, F::badCheck, -3},
        {sim::kPvHid, F::badHeader, -2},
        // HID reports have a fixed size: a cut answer is filled up with padding and fails its check.
        {sim::kPvHid, F::shortAnswer, -3},
        {sim::kPvHid, F::lengthMismatch, -3},
        {sim::kKsCh340, F::badCheck, -3},
        {sim::kKsCh340, F::badHeader, -2},
        {sim::kKsCh340, F::shortAnswer, -1},
        {sim::kKsCh340, F::lengthMismatch, -2},
        {sim::kTdCh9326, F::badCheck, -3},
        {sim::kTdCh9326, F::badHeader, -2},
        {sim::kTdCh9326, F::shortAnswer, -1},
        {sim::kTdCh9326, F::lengthMismatch, -2},
        {sim::kTdCh9326, F::otherCommand, -2},
        {sim::kLxHid, F::badCheck, -3},
        {sim::kLxHid, F::badHeader, -2},
        {sim::kLxHid, F::shortAnswer, -3},
        {sim::kLxHid, F::lengthMismatch, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " fault " << int(c.fault));
        openReader(c.type);
        // Without the fault the exchange would simply return 0, so a refused injection ends the
        // test here.
        ASSERT_TRUE(sim::injectFault(c.type, {c.fault, 0}));
        EXPECT_EQ(versionExchange(), c.result);
        // The reader answers normally again afterwards.
        EXPECT_EQ(versionExchange(), 0);
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, ReaderStatusIsPassedUp)
{
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {sim::kPvHid, 0x11}, {sim::kPvHid, 0x18}, {sim::kTdCh9326, 0x01}, {sim::kLxHid, 0x13}};
    for (const auto& [type, status] : cases) {
        openReader(type);
        sim::injectFault(type, {sim::AnswerFault::Kind::status, status});
        // The PV family counts status 0x18 as success, so it comes back as 0; the other values
        // pass through unchanged.
        EXPECT_EQ(versionExchange(), status == 0x18 ? 0 : status) << int(type);
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, VanishingOrSilentReaderFailsWithinItsTimeOut)
{
    for (const std::uint8_t type : {sim::kPvHid, sim::kTdCh9326, sim::kLxHid, sim::kKsCh340}) {
        SCOPED_TRACE(int(type));
        openReader(type);
        // First half: the reader disappears after opening. The second half attaches it again and
        // keeps it present but mute. Callers get -1 for both and cannot tell them apart.
        sim::unplugAfter(type, 1);
        int result = 0;
        auto elapsed = timed([&] { result = versionExchange(); });
        EXPECT_EQ(result, -1);
        EXPECT_LT(elapsed.count(), 1000);
        reader.close();
        sim::detachAll();

        openReader(type);
        sim::setAnswering(type, false);
        elapsed = timed([&] { result = versionExchange(); });
        EXPECT_EQ(result, -1);
        EXPECT_LT(elapsed.count(), 1000);
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, BeepBytesPerDriver)
{
    // The same beep(200) reaches each reader in its own form: 66 fits 200 / 3 rounded down, 100 is
    // half, the CH340 gets 200 itself, and the LX reader gets two bytes. The offsets skip the head
    // of each family's frame, the trailer its check bytes.
    struct Case {
        std::uint8_t type;
        std::size_t dataOffset;
        std::size_t trailer;
        Bytes data;
    };
    const Case cases[] = {
        {sim::kPvHid, 4, 2, {66}},
        {sim::kKsCh340, 4, 2, {200}},
        {sim::kTdCh9326, 7, 1, {100}},
        {sim::kLxHid, 9, 2, {0x00, 200}},
    };
    for (const auto& c : cases) {
        openReader(c.type);
        EXPECT_TRUE(reader.beep(200)) << int(c.type);
        EXPECT_EQ(lastFrameData(c.type, c.dataOffset, c.trailer), c.data) << int(c.type);
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, VersionTextsOfTheThreeFamilies)
{
    struct Case {
        std::uint8_t type;
        std::string text;
    };
    // The KS and TD texts equal those in the serial tests: the transport does not change what the
    // reader reports.
    const Case cases[] = {
        {sim::kPvHid, "PV_PV-R1356 Kelmora:2.08"},
        {sim::kKsCh340, "PV_KS-C340 Kelmora:1.15"},
        {sim::kTdCh9326, "ver:0215"},
        {sim::kLxHid, "LX-HID-R1356 FW 3.4.1 2023"},
    };
    for (const auto& c : cases) {
        openReader(c.type);
        std::string text;
        EXPECT_TRUE(reader.readVersion(text)) << int(c.type);
        EXPECT_EQ(text, c.text);
        reader.close();
        sim::detachAll();
    }
}

TEST_F(UsbDriver, PvReaderNeverSwitchesProtocol)
{
    openReader(sim::kPvHid);
    EXPECT_EQ(reader.rfMode, 1);
    EXPECT_TRUE(reader.setRfType(1, false));
    // Force does not help on this reader. Asking for mode 1 succeeds because it is already set,
    // and neither call sends a frame.
    EXPECT_FALSE(reader.setRfType(4, true));
    EXPECT_TRUE(sim::frames(sim::kPvHid).empty());
}

TEST_F(UsbDriver, TdReaderSwitchesOnlyWhenForced)
{
    openReader(sim::kTdCh9326);
    // No protocol is chosen yet after opening, so the first switch needs no force.
    EXPECT_EQ(reader.rfMode, 0);
    ASSERT_TRUE(reader.setRfType(1, false));
    EXPECT_EQ(reader.rfMode, 1);
    EXPECT_EQ(lastFrameData(sim::kTdCh9326, 6, 1), (Bytes{0x3A, 'A'}));
    sim::clearLogs(sim::kTdCh9326);
    // Once a protocol is set, an unforced change is refused before anything is sent.
    EXPECT_FALSE(reader.setRfType(4, false));
    EXPECT_TRUE(sim::frames(sim::kTdCh9326).empty());
    EXPECT_TRUE(reader.setRfType(4, true));
    EXPECT_EQ(reader.rfMode, 4);
    EXPECT_EQ(lastFrameData(sim::kTdCh9326, 6, 1), (Bytes{0x3A, '1'}));
    // Mode 3 is refused even with force.
    EXPECT_FALSE(reader.setRfType(3, true));
}

TEST_F(UsbDriver, LxReaderSwitchesWithProtocolCode)
{
    openReader(sim::kLxHid);
    ASSERT_TRUE(reader.setRfType(2, false));
    EXPECT_EQ(reader.rfMode, 2);
    // Offset 1 and trailer 2 drop only the mark and the check bytes. Length 6 is the five prefix
    // bytes 0x80, 0, 0, 0, 0 plus one data byte, and mode 2 goes out as code 0x01.
    EXPECT_EQ(lastFrameData(sim::kLxHid, 1, 2), (Bytes{0xBD, 0x00, 0x06, 0x80, 0, 0, 0, 0, 0x01}));
}

TEST_F(UsbDriver, TdLedsAndRfReset)
{
    openReader(sim::kTdCh9326);
    EXPECT_TRUE(reader.setLeds(1, 0));
    const auto frames = sim::frames(sim::kTdCh9326);
    // Each LED gets its own frame, with the value in byte 7.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][7], 3);
    EXPECT_EQ(frames[1][7], 1);
    sim::clearLogs(sim::kTdCh9326);
    // With -1 for the first LED nothing is sent for it, so one frame remains.
    EXPECT_TRUE(reader.setLeds(-1, 1));
    ASSERT_EQ(sim::frames(sim::kTdCh9326).size(), 1u);
    EXPECT_EQ(sim::frames(sim::kTdCh9326)[0][7], 2);
    EXPECT_TRUE(reader.setLed(2));
    EXPECT_EQ(lastFrameData(sim::kTdCh9326, 6, 1), (Bytes{0x6A, 3}));
    // Any value other than 0xFF would do: it shows that the reset really overwrites the state.
    reader.cardState = 4;
    EXPECT_TRUE(reader.resetRf());
    EXPECT_EQ(reader.cardState, 0xFF);
    EXPECT_EQ(lastFrameData(sim::kTdCh9326, 6, 1), (Bytes{0x05, 0x05}));
}

TEST_F(UsbDriver, PvRfResetSucceedsWhateverTheAnswer)
{
    openReader(sim::kPvHid);
    // An exchange would return -3 for this answer, yet resetRf still reports success.
    sim::injectFault(sim::kPvHid, {sim::AnswerFault::Kind::badCheck, 0});
    EXPECT_TRUE(reader.resetRf());
    // Both LED calls report failure on this driver, unlike on the TD reader above.
    EXPECT_FALSE(reader.setLed(1));
    EXPECT_FALSE(reader.setLeds(1, 1));
}

}  // namespace
