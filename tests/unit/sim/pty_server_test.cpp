// The serial transport: a pseudo-terminal served by a reader front-end that hears only its own speed.
#include <gtest/gtest.h>

#include "frames.hpp"
#include "serial_line.hpp"
#include "sim/pty/pty_server.hpp"

namespace {

using namespace simtest;
using namespace std::chrono_literals;

// Puts a simulated reader behind a pseudo-terminal and talks to it as a host would, through the
// slave path. serve() hands the front-end over to the server and reports a failed start with its
// error text; it may still return null, so each test asserts the result before using it. The
// host's line speed is part of what is tested: bytes sent at a speed the reader is not using get
// no answer.
std::unique_ptr<sim::PtyServer> serve(std::unique_ptr<sim::FrontEnd> reader)
{
    std::string error;
    auto server = sim::PtyServer::start(std::move(reader), error);
    EXPECT_TRUE(server) << error;
    return server;
}

TEST(PtyServer, KsReaderAnswersOnlyAtItsLineSpeed)
{
    auto field = fieldWith(R"({"cards":[]})");
    auto server = serve(std::make_unique<sim::PvReader>(field, sim::PvReader::Model::ks, 9600));
    ASSERT_TRUE(server);
    SerialLine line(server->slavePath());
    ASSERT_TRUE(line.isOpen());

    // The reader starts at 9600, so a request at 57600 must go unanswered, though the server does
    // see the speed the host has set.
    ASSERT_TRUE(line.setSpeed(B57600));
    EXPECT_EQ(server->hostLineSpeed(), 57600u);
    ASSERT_TRUE(line.write(pvRequest(0x10)));
    EXPECT_TRUE(line.read(1, 300ms).empty());

    ASSERT_TRUE(line.setSpeed(B9600));
    // The speed change is requested and confirmed at the old speed; the host moves to 57600 after
    // reading the answer.
    ASSERT_TRUE(line.write(pvRequest(0x1C, {0x03})));
    const auto switched = pvAnswer(line.read(6));
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->status, 0x10);

    ASSERT_TRUE(line.setSpeed(B57600));
    ASSERT_TRUE(line.write(pvRequest(0x10)));
    const auto version = pvAnswer(line.read(5 + 21));  // status and the 20-character text
    ASSERT_TRUE(version);
    EXPECT_EQ(std::string(version->data.begin(), version->data.end()), "SKKS-C340 VERNO:1.15");
    // Three requests were written, but the one sent at the wrong speed never became a frame.
    server->withFrontEnd([](sim::FrontEnd& reader) { EXPECT_EQ(reader.frames().size(), 2u); });
}

TEST(PtyServer, TdReaderServesALongAnswerAndSurvivesReopening)
{
    auto field = fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344"}]})");
    auto server = serve(std::make_unique<sim::TdReader>(field));
    ASSERT_TRUE(server);
    {
        SerialLine line(server->slavePath());
        ASSERT_TRUE(line.setSpeed(B115200));
        ASSERT_TRUE(line.write(tdRequest(0x16)));
        // The 11 bytes are 8 of framing, the status and two of data.
        EXPECT_EQ(tdAnswer(line.read(11))->data, (Bytes{0x02, 0x15}));
    }
    // The first line was closed at the end of its block. The same path must open again, and the
    // speed is set anew before the next exchange.
    SerialLine again(server->slavePath());  // the host closes and opens the port around exchanges
    ASSERT_TRUE(again.setSpeed(B115200));
    ASSERT_TRUE(again.write(tdRequest(0x53, {0x52})));
    // Nine data bytes are expected: the 4-byte UID followed by a 5-byte ATS.
    const auto rats = tdAnswer(again.read(8 + 1 + 9));
    ASSERT_TRUE(rats);
    EXPECT_EQ(rats->status, 0x00);
}

}  // namespace
