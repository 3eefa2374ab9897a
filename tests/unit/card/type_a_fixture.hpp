// An ISO 14443-A layer on an emulated USB reader with a scenario of cards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/rf_iso14443a.hpp"
#include "codec/buffer.hpp"
#include "sim/usb/control.hpp"

namespace type_a_test {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kUid4{0x01, 0x02, 0x03, 0x04};
inline const Bytes kUid7{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
inline const Bytes kUid10{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A};

inline sim::CardProfile card(sim::CardKind kind, const Bytes& uid, bool present = true)
{
    sim::CardProfile profile;
    profile.kind = kind;
    profile.uid = uid;
    profile.present = present;
    return profile;
}

inline Bytes uidOf(const Iso14443ACard& card)
{
    return Bytes(card.uid.begin(), card.uid.begin() + card.uidLen);
}

inline Bytes bytesOf(const Dovrel::IBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// The command byte of every frame the reader received, oldest first.
inline Bytes commandsSent(std::uint8_t type)
{
    const std::size_t at = type == sim::kLxHid ? 1 : type == sim::kTdCh9326 ? 6 : 3;
    Bytes commands;
    for (const auto& frame : sim::frames(type))
        commands.push_back(frame.at(at));
    return commands;
}

class TypeAOnUsb : public ::testing::Test {
protected:
    void SetUp() override { sim::detachAll(); }
    void TearDown() override { sim::detachAll(); }

    // Attaches the reader with these cards, opens it and clears its frame log.
    void open(std::uint8_t type, std::vector<sim::CardProfile> cards)
    {
        sim::Scenario scenario;
        scenario.cards = std::move(cards);
        std::string error;
        ASSERT_TRUE(sim::attach(type, scenario, &error)) << error;
        reader = std::make_shared<RfReader>();
        ASSERT_TRUE(reader->createDriver(type));
        ASSERT_TRUE(reader->openWithProbe(false)) << "type " << int(type);
        typeA = std::make_unique<RfIso14443A>(reader);
        sim::clearLogs(type);
    }

    std::shared_ptr<RfReader> reader;
    std::unique_ptr<RfIso14443A> typeA;
};

}  // namespace type_a_test
