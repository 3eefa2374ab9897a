// The memory-card contexts (Mifare Classic, page tags) on an emulated USB reader with a scenario of
// cards, and the frames the reader received cut into command, parameter and data.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/mifare_classic.hpp"
#include "card/page_tag_type_a.hpp"
#include "card/rf_mifare_classic.hpp"
#include "card/rf_page_tag_type_a.hpp"
#include "sim/memcards/mifare_classic_card.hpp"
#include "sim/memcards/ntag_card.hpp"
#include "type_a_fixture.hpp"

namespace memory_card_test {

using type_a_test::Bytes;

inline const Dovrel::MifareKey kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Every device type the USB stand-ins have, one per family but the KS, which differs from the PV HID.
inline constexpr std::uint8_t kUsbTypes[] = {sim::kLxHid, sim::kTdCh9326, sim::kPvHid, sim::kKsCh340};

struct SentFrame {
    std::uint8_t command = 0;
    std::uint8_t parameter = 0;  // LX: the prefix parameter
    Bytes data;
};

// What the reader of this type received, oldest first, without frame marks and checks.
inline std::vector<SentFrame> framesSent(std::uint8_t type)
{
    std::vector<SentFrame> sent;
    for (const auto& f : sim::frames(type)) {
        SentFrame frame;
        if (type == sim::kLxHid) {  // AA cmd M(2) class 00 00 00 param data x y
            frame = {f.at(1), f.at(8), Bytes(f.begin() + 9, f.end() - 2)};
        } else if (type == sim::kTdCh9326) {  // AA 66 00 00 N(2) cmd data sum
            frame = {f.at(6), 0, Bytes(f.begin() + 7, f.end() - 1)};
        } else {  // FE 02 L cmd data CRC(2)
            frame = {f.at(3), 0, Bytes(f.begin() + 4, f.end() - 2)};
        }
        sent.push_back(std::move(frame));
    }
    return sent;
}

inline Bytes commandsOf(const std::vector<SentFrame>& frames)
{
    Bytes commands;
    for (const auto& f : frames)
        commands.push_back(f.command);
    return commands;
}

class MemoryCardsOnUsb : public ::testing::Test {
protected:
    void SetUp() override { sim::detachAll(); }
    void TearDown() override { sim::detachAll(); }

    // Attaches the reader with these cards, opens it, builds both card contexts on it and clears the
    // frame log.
    void open(std::uint8_t type, std::vector<sim::CardProfile> cards)
    {
        deviceType = type;
        sim::Scenario scenario;
        scenario.cards = std::move(cards);
        std::string error;
        ASSERT_TRUE(sim::attach(type, scenario, &error)) << error;
        reader = std::make_shared<RfReader>();
        ASSERT_TRUE(reader->createDriver(type));
        ASSERT_TRUE(reader->openWithProbe(false)) << "type " << int(type);
        iso = std::make_shared<RfIso14443A>(reader);
        mifareReader = std::make_shared<RfMifareClassic>(iso, reader);
        mifare = std::make_unique<Dovrel::MifareClassic>(mifareReader);
        pageReader = std::make_shared<RfPageTagTypeA>(iso, reader);
        pages = std::make_unique<Dovrel::PageTagTypeA>(pageReader);
        sim::clearLogs(type);
    }

    sim::MifareBlock block(int number)
    {
        sim::MifareBlock out{};
        sim::field(deviceType)->withMemoryCard(0, [&](sim::MemoryCard& card) {
            out = dynamic_cast<sim::MifareClassicCard&>(card).block(number);
        });
        return out;
    }

    sim::NtagCard::Page page(int number)
    {
        sim::NtagCard::Page out{};
        sim::field(deviceType)->withMemoryCard(0, [&](sim::MemoryCard& card) {
            out = dynamic_cast<sim::NtagCard&>(card).page(number);
        });
        return out;
    }

    std::uint8_t deviceType = 0;
    std::shared_ptr<RfReader> reader;
    std::shared_ptr<RfIso14443A> iso;
    std::shared_ptr<RfMifareClassic> mifareReader;
    std::unique_ptr<Dovrel::MifareClassic> mifare;
    std::shared_ptr<RfPageTagTypeA> pageReader;
    std::unique_ptr<Dovrel::PageTagTypeA> pages;
};

}  // namespace memory_card_test
