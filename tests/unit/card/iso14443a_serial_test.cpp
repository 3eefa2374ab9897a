// ISO 14443-A over the serial readers: the KS and TD readers on pseudo-terminals.
#include <gtest/gtest.h>

#include "card/rf_iso14443a.hpp"
#include "sim/pty/pty_server.hpp"
#include "sim/readers/pv_reader.hpp"
#include "sim/readers/td_reader.hpp"
#include "type_a_fixture.hpp"

namespace {

using namespace type_a_test;

// Each pass serves one emulated reader on its own pseudo-terminal and opens it like a serial port:
// driver first, then port, then open. Both passes must find two cards; they differ in how the
// 7-byte UID is reported.
TEST(TypeAOnSerial, KsAndTdReadersFindSeveralCards)
{
    sim::Scenario scenario;
    scenario.cards = {card(sim::CardKind::mifare1k, kUid4), card(sim::CardKind::ntag215, kUid7)};
    for (std::uint8_t type : {Dovrel::kDeviceKsSerial, Dovrel::kDeviceTdSerial}) {
        SCOPED_TRACE(int(type));
        auto field = std::make_shared<sim::Field>(scenario);
        std::unique_ptr<sim::FrontEnd> frontEnd;
        if (type == Dovrel::kDeviceKsSerial) {
            frontEnd = std::make_unique<sim::PvReader>(field, sim::PvReader::Model::ks, 57600);
        } else {
            frontEnd = std::make_unique<sim::TdReader>(field);
        }
        std::string error;
        // The server takes over the front end and has to run before setPort, because the slave
        // path comes from it.
        auto server = sim::PtyServer::start(std::move(frontEnd), error);
        ASSERT_NE(server, nullptr) << error;

        auto reader = std::make_shared<RfReader>();
        ASSERT_TRUE(reader->createDriver(type));
        ASSERT_TRUE(reader->setPort(type, server->slavePath()));
        ASSERT_TRUE(reader->openWithProbe(false));
        RfIso14443A typeA(reader);
        std::vector<Iso14443ACard> cards;
        ASSERT_EQ(typeA.findCards(cards, 0), 2);
        // The KS pass expects only the first cascade level of the 7-byte UID: the cascade tag
        // 0x88, then 04 A1 B2.
        const Bytes expected7 = type == Dovrel::kDeviceKsSerial ? Bytes{0x88, 0x04, 0xA1, 0xB2} : kUid7;
        // Either card may come first, so both positions are tried.
        EXPECT_TRUE(uidOf(cards[0]) == expected7 || uidOf(cards[1]) == expected7);
        EXPECT_TRUE(uidOf(cards[0]) == kUid4 || uidOf(cards[1]) == kUid4);
        reader->close();
    }
}

}  // namespace
