// The readers check every request frame as the firmware does, and build answers the host can check.
#include <gtest/gtest.h>

#include "frames.hpp"

namespace {

using namespace simtest;
using sim::Bytes;

// Feeds request frames to the PV, LX and TD reader models and checks how they cut, verify and
// answer them. Bytes enter through receive, accepted frames are listed in frames(), and an answer
// waits until takeAnswer fetches it; talk makes such an exchange in one call. The parsers
// pvAnswer, lxAnswer and tdAnswer give no value when the bytes are not a valid answer. Literal
// frames pin the formats, and the other tests cover bad check values, noise, padding, refused
// requests, line speed and injected faults.
const char* kOneCard = R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})";

TEST(FrameCheck, Crc16IsCcittFalse)
{
    // The digits 1 to 9 are the customary test input for CRCs. CCITT-FALSE gives 0x29B1 for them,
    // so a wrong start value or bit order shows here.
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(sim::pv::crc16(digits), 0x29B1);
}

TEST(FrameCheck, PvVersionFromLiteralRequest)
{
    sim::PvReader reader(fieldWith(kOneCard), sim::PvReader::Model::pvHid);
    // The bytes are spelled out instead of built with pvRequest, so an error shared by helper and
    // reader cannot pass unseen.
    const auto answer = pvAnswer(talk(reader, {0xFE, 0x02, 0x01, 0x10, 0x3C, 0x0F}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0x10);
    EXPECT_EQ(std::string(answer->data.begin(), answer->data.end()), "SKPV-R1356 VERNO:2.08");
}

TEST(FrameCheck, LxVersionFromLiteralRequest)
{
    sim::LxReader reader(fieldWith(kOneCard));
    // The length 0x0007 counts the 80, four zero bytes and the data 00 20; the two bytes after
    // them are the check value.
    const auto answer = lxAnswer(talk(reader, {0xAA, 0xB0, 0x00, 0x07, 0x80, 0, 0, 0, 0, 0x00, 0x20, 0x4F, 0x27}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0x00);
    EXPECT_GT(answer->data.size(), 17u);
}

TEST(FrameCheck, TdVersionFromLiteralRequest)
{
    sim::TdReader reader(fieldWith(kOneCard));
    const Bytes answer = talk(reader, {0xAA, 0x66, 0x00, 0x00, 0x00, 0x00, 0x16, 0x16}, 115200);
    // The last byte is the sum from the third byte on: 03 + 16 + 00 + 02 + 15 = 30 in hex. The
    // length 03 counts the status and two data bytes.
    EXPECT_EQ(answer, (Bytes{0xAA, 0x55, 0x00, 0x00, 0x00, 0x03, 0x16, 0x00, 0x02, 0x15, 0x30}));
}

// A request with a wrong check value is refused with the check-error status and not carried out.
TEST(FrameCheck, BadCheckValueIsRefusedAndNotExecuted)
{
    auto field = fieldWith(kOneCard);
    {
        sim::PvReader ks(field, sim::PvReader::Model::ks, 9600);
        Bytes request = pvRequest(0x1C, {0x03});
        // One flipped bit in the check value; the rest of the request stays valid.
        request.back() ^= 0x01;
        const auto answer = pvAnswer(talk(ks, request, 9600));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, sim::pv::kCheckError);
        // Carried out, this command would have set 57600, as the line speed test shows, so the old
        // speed proves that nothing was done.
        EXPECT_EQ(ks.lineSpeed(), 9600u);
    }
    {
        sim::TdReader td(field);
        Bytes request = tdRequest(0x3A, {'1'});
        request.back() ^= 0x01;
        const auto answer = tdAnswer(talk(td, request, 115200));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->command, 0x3A);
        EXPECT_EQ(answer->status, sim::td::kCheckError);
        EXPECT_EQ(td.rfProtocol(), 'A');
    }
    {
        sim::LxReader lx(field);
        Bytes request = lxRequest(0xBD, 0x80, {0x02});
        // The LX check value has two bytes, and this spoils the first of them.
        request[request.size() - 2] ^= 0x10;
        const auto answer = lxAnswer(talk(lx, request));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, sim::lx::kCheckError);
        EXPECT_EQ(lx.rfProtocol(), 0);
    }
}

TEST(FrameCheck, FramesAreCutFromNoiseAndPieces)
{
    sim::PvReader reader(fieldWith(kOneCard), sim::PvReader::Model::pvHid);
    const Bytes request = pvRequest(0x10);
    // 0xFE opens a PV frame. The reader has to give up this false start, or it would swallow the
    // real request that follows.
    reader.receive(Bytes{0x00, 0xFE, 0x33, 0x17}, 0, false);  // noise, including a false start
    reader.receive(std::span<const std::uint8_t>(request).first(3), 0, false);
    EXPECT_EQ(reader.answerPending(), 0u);
    reader.receive(std::span<const std::uint8_t>(request).subspan(3), 0, false);
    Bytes out(reader.answerPending());
    reader.takeAnswer(out.data(), out.size());
    ASSERT_TRUE(pvAnswer(out));
    EXPECT_EQ(reader.frames().size(), 1u);
    // The recorded frame is the bare request: no noise is kept and the split leaves no trace.
    EXPECT_EQ(reader.frames().back(), request);
}

TEST(FrameCheck, PaddingAfterAFrameInAReportIsDropped)
{
    sim::LxReader reader(fieldWith(kOneCard));
    Bytes report = lxRequest(0xB4, 0x80, {0x00, 100});
    report.push_back(0xAA);  // stale bytes after the frame: not a second frame
    report.resize(254, 0x07);
    // The last argument is true for a whole report, whose rest is dropped after the first frame.
    // With false, as in the test above, the bytes are a stream and pieces are joined.
    reader.receive(report, 0, true);
    EXPECT_EQ(reader.frames().size(), 1u);
    Bytes out(reader.answerPending());
    reader.takeAnswer(out.data(), out.size());
    ASSERT_TRUE(lxAnswer(out));
    // Had the stale AA 07 07 stayed buffered, it would pass for the start of a frame and spoil
    // this request.
    EXPECT_TRUE(lxAnswer(talk(reader, lxRequest(0xB0, 0x80, {0x00, 0x20}))));  // the next report starts afresh
}

TEST(FrameCheck, RequestsTheReaderDoesNotTake)
{
    auto field = fieldWith(kOneCard);
    sim::PvReader pvHid(field, sim::PvReader::Model::pvHid);
    EXPECT_EQ(pvAnswer(talk(pvHid, pvRequest(0x1C, {0x03})))->status, sim::pv::kUnknownCommand);  // KS only
    // A known command without its data gets another status than an unknown one.
    EXPECT_EQ(pvAnswer(talk(pvHid, pvRequest(0x1B, {})))->status, sim::pv::kBadParameter);

    sim::TdReader td(field);
    Bytes otherAddress = tdRequest(0x16);
    otherAddress[2] = 0x01;
    // The checksum is made right again for the new address, so the silence below is due to the
    // address and not to a check error.
    otherAddress.back() =
        sim::td::checksum(std::span<const std::uint8_t>(otherAddress).subspan(2, otherAddress.size() - 3));
    EXPECT_TRUE(talk(td, otherAddress, 115200).empty());
    EXPECT_EQ(tdAnswer(talk(td, tdRequest(0x05, {0x04}), 115200))->status, sim::td::kBadParameter);

    sim::LxReader lx(field);
    EXPECT_EQ(lxAnswer(talk(lx, lxRequest(0x41, 0x80, {0x00})))->status, sim::lx::kUnknownCommand);
    EXPECT_EQ(lxAnswer(talk(lx, lxRequest(0x5A, 0x10)))->status, sim::lx::kUnknownCommand);
    // Command 0xB0 is accepted with 0x80 in this place; 0x33 is refused as a parameter, not as a
    // command.
    EXPECT_EQ(lxAnswer(talk(lx, lxRequest(0xB0, 0x33, {0x00, 0x20})))->status, sim::lx::kBadParameter);
}

TEST(FrameCheck, KsLineSpeedCommandSwitchesAfterAnswering)
{
    sim::PvReader ks(fieldWith(kOneCard), sim::PvReader::Model::ks, 9600);
    EXPECT_TRUE(talk(ks, pvRequest(0x10), 57600).empty());  // noise at the wrong speed
    // The answer still comes at 9600, so the host can read the confirmation before it changes its
    // own speed.
    const auto switched = pvAnswer(talk(ks, pvRequest(0x1C, {0x03}), 9600));
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->status, sim::pv::kOk);
    EXPECT_EQ(ks.lineSpeed(), 57600u);
    // From here on the old speed is the wrong one and gets no answer.
    EXPECT_TRUE(talk(ks, pvRequest(0x10), 9600).empty());
    EXPECT_EQ(pvAnswer(talk(ks, pvRequest(0x10), 57600))->status, sim::pv::kOk);
    EXPECT_EQ(pvAnswer(talk(ks, pvRequest(0x1C, {0x05}), 57600))->status, sim::pv::kBadParameter);
}

// A fault to inject and whether tdAnswer can still parse the answer spoiled by it.
struct FaultCase {
    sim::AnswerFault fault;
    bool stillParses;
};

TEST(FrameCheck, InjectedFaultsSpoilOnlyTheNextAnswer)
{
    // The first four damage the frame itself, so parsing fails. The last two leave it well formed
    // and change the command or the status, which the checks in the loop look at.
    const FaultCase cases[] = {
        {{sim::AnswerFault::Kind::badCheck}, false},    {{sim::AnswerFault::Kind::badHeader}, false},
        {{sim::AnswerFault::Kind::shortAnswer}, false}, {{sim::AnswerFault::Kind::lengthMismatch}, false},
        {{sim::AnswerFault::Kind::otherCommand}, true}, {{sim::AnswerFault::Kind::status, 0x11}, true},
    };
    sim::TdReader td(fieldWith(kOneCard));
    for (const auto& c : cases) {
        td.injectFault(c.fault);
        const auto spoiled = tdAnswer(talk(td, tdRequest(0x16), 115200));
        EXPECT_EQ(spoiled.has_value(), c.stillParses) << static_cast<int>(c.fault.kind);
        if (spoiled && c.fault.kind == sim::AnswerFault::Kind::otherCommand) {
            EXPECT_NE(spoiled->command, 0x16);
        }
        if (spoiled && c.fault.kind == sim::AnswerFault::Kind::status) {
            EXPECT_EQ(spoiled->status, 0x11);
        }
        // One answer uses the fault up; if it lingered, this plain request would fail.
        const auto next = tdAnswer(talk(td, tdRequest(0x16), 115200));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 0x00);
    }
}

TEST(FrameCheck, SilentReaderTakesFramesButNeverAnswers)
{
    sim::LxReader lx(fieldWith(kOneCard));
    lx.setAnswering(false);
    EXPECT_TRUE(talk(lx, lxRequest(0xB0, 0x80, {0x00, 0x20})).empty());
    // The frame is still recorded, so a test can tell a mute reader from one that received
    // nothing.
    EXPECT_EQ(lx.frames().size(), 1u);
}

}  // namespace
