// Mifare Classic through the card context on every family: the command bytes of authentication, read
// and write, the KS readers' re-activation, the authentication cache, and cards leaving in mid-operation.
#include <algorithm>
#include <array>

#include "memory_card_fixture.hpp"

namespace {

using namespace memory_card_test;
using type_a_test::card;
using type_a_test::kUid4;

constexpr std::uint8_t kPlainA = 0x60;  // PV and TD: the first authentication byte for key A

// The authentication and block commands of a family: command bytes, and where the block travels.
struct MifareFrames {
    std::uint8_t authenticate, read, write;
    bool blockAsParameter;  // LX: the prefix parameter; the others: the first data byte
};

MifareFrames mifareFrames(std::uint8_t type)
{
    switch (type) {
        case sim::kLxHid:
            return {0x5F, 0x61, 0x60, true};
        case sim::kTdCh9326:
            return {0x4A, 0x4B, 0x4C, false};
        default:
            return {0x17, 0x18, 0x19, false};
    }
}

std::uint8_t blockOf(const SentFrame& frame, const MifareFrames& family)
{
    // PV and TD authentication: key type, then the block.
    if (!family.blockAsParameter && frame.command == family.authenticate)
        return frame.data.at(1);
    return family.blockAsParameter ? frame.parameter : frame.data.at(0);
}

// The blocks named by the authentications and writes sent, in order.
std::vector<std::pair<std::uint8_t, std::uint8_t>> blockCommands(std::uint8_t type)
{
    const MifareFrames family = mifareFrames(type);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> named;
    for (const auto& f : framesSent(type)) {
        if (f.command == family.authenticate || f.command == family.write || f.command == family.read)
            named.emplace_back(f.command, blockOf(f, family));
    }
    return named;
}

sim::MifareBlock filled(std::uint8_t byte)
{
    sim::MifareBlock b;
    b.fill(byte);
    return b;
}

TEST_F(MemoryCardsOnUsb, Sector33OfA4kCardAuthenticatesBlock144AndWritesTrailer159)
{
    for (std::uint8_t type : kUsbTypes) {
        SCOPED_TRACE(int(type));
        open(type, {card(sim::CardKind::mifare4k, kUid4)});
        Iso14443ACard found;
        ASSERT_TRUE(mifare->findCard(found));
        mifare->setGuards(true, true);
        std::array<std::uint8_t, 16> trailer{};
        std::fill(trailer.begin(), trailer.end(), 0xFF);
        const std::array<std::uint8_t, 4> access{0x7F, 0x07, 0x88, 0x69};
        std::copy(access.begin(), access.end(), trailer.begin() + 6);
        trailer[0] = 0xA0;
        sim::clearLogs(type);
        // Key B of the transport setting may be read, so it cannot serve: the write goes with key A.
        EXPECT_EQ(mifare->writeTrailer(33, kTransportKey, kTransportKey, trailer), 1);
        const MifareFrames family = mifareFrames(type);
        const auto named = blockCommands(type);
        ASSERT_GE(named.size(), 4u);
        EXPECT_EQ(named.front(), std::make_pair(family.authenticate, std::uint8_t{144}));
        EXPECT_EQ(named.back(), std::make_pair(family.write, std::uint8_t{159}));
        EXPECT_EQ(named[named.size() - 2], std::make_pair(family.authenticate, std::uint8_t{144}));
        const auto stored = block(159);
        EXPECT_EQ(stored[0], 0xA0);
        EXPECT_TRUE(std::equal(access.begin(), access.end(), stored.begin() + 6));
    }
}

TEST_F(MemoryCardsOnUsb, KeyTypeAndKeyTravelAsEachFamilyWantsThem)
{
    const Dovrel::MifareKey key{0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    auto profile = card(sim::CardKind::mifare1k, kUid4);
    profile.mifare.sectors.push_back({2, std::nullopt, key, sim::AccessBytes{0x7F, 0x07, 0x88, 0x69}});
    for (std::uint8_t type : {sim::kLxHid, sim::kTdCh9326, sim::kPvHid}) {
        SCOPED_TRACE(int(type));
        open(type, {profile});
        Iso14443ACard found;
        ASSERT_TRUE(mifare->findCard(found));
        sim::clearLogs(type);
        std::array<std::uint8_t, 16> out{};
        ASSERT_EQ(mifare->readBlocks(false, 2, key, out, 0, 1, true, false), 16);
        const auto sent = framesSent(type);
        ASSERT_EQ(sent.size(), 2u);
        const Bytes keyBytes(key.begin(), key.end());
        if (type == sim::kLxHid) {
            Bytes data{0x04};
            data.insert(data.end(), keyBytes.begin(), keyBytes.end());
            EXPECT_EQ(sent[0].data, data);
            EXPECT_EQ(sent[0].parameter, 8);
            EXPECT_TRUE(sent[1].data.empty());
        } else {
            Bytes data{0x61, 8};
            data.insert(data.end(), keyBytes.begin(), keyBytes.end());
            EXPECT_EQ(sent[0].data, data);
            EXPECT_EQ(sent[1].data, Bytes{8});
        }
    }
}

TEST_F(MemoryCardsOnUsb, KsReadersActivateTheCardAgainBeforeAnotherAuthentication)
{
    struct Case {
        std::uint8_t type;
        Bytes secondSector;  // the commands of the second sector's read
    };
    const Case cases[] = {{sim::kKsCh340, {0x12, 0x13, 0x14, 0x17, 0x18}}, {sim::kPvHid, {0x17, 0x18}}};
    const sim::MifareBlock data = filled(0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        open(c.type, {card(sim::CardKind::mifare1k, kUid4)});
        Iso14443ACard found;
        ASSERT_TRUE(mifare->findCard(found));
        std::array<std::uint8_t, 16> out{};
        ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 1, false, false), 16);
        sim::clearLogs(c.type);
        ASSERT_EQ(mifare->readBlocks(false, 2, kTransportKey, out, 0, 1, false, false), 16);
        EXPECT_EQ(commandsOf(framesSent(c.type)), c.secondSector);

        // A write to a sector's first block forgets the sector authenticated while the card keeps it:
        // reading it back still works, after a re-activation on the KS reader.
        ASSERT_EQ(mifare->writeBlocks(false, 2, kTransportKey, data, 0, 1, false), 16);
        sim::clearLogs(c.type);
        ASSERT_EQ(mifare->readBlocks(false, 2, kTransportKey, out, 0, 1, false, false), 16);
        EXPECT_EQ(out, data);
        EXPECT_EQ(commandsOf(framesSent(c.type)), c.secondSector);
    }
}

TEST_F(MemoryCardsOnUsb, AnAuthenticationServesWhileSectorAndKeyStay)
{
    // Key B serves in this sector: the trailer keeps it unreadable.
    auto profile = card(sim::CardKind::mifare1k, kUid4);
    profile.mifare.sectors.push_back({1, std::nullopt, std::nullopt, sim::AccessBytes{0x7F, 0x07, 0x88, 0x69}});
    open(sim::kTdCh9326, {profile});
    Iso14443ACard found;
    ASSERT_TRUE(mifare->findCard(found));
    sim::clearLogs(sim::kTdCh9326);
    std::array<std::uint8_t, 64> out{};
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 2, false, false), 32);
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 2, 1, false, false), 16);
    EXPECT_EQ(commandsOf(framesSent(sim::kTdCh9326)), (Bytes{0x4A, 0x4B, 0x4B, 0x4B}));
    // Another key type authenticates again; so does any ISO 14443-A operation in between.
    sim::clearLogs(sim::kTdCh9326);
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 1, true, false), 16);
    ASSERT_TRUE(mifare->findCard(found));
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 1, true, false), 16);
    const Bytes sent = commandsOf(framesSent(sim::kTdCh9326));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x4A), 2);
}

TEST_F(MemoryCardsOnUsb, ACardTakenAwayInMidReadGivesTheBlocksReadSoFar)
{
    for (std::uint8_t type : kUsbTypes) {
        SCOPED_TRACE(int(type));
        auto profile = card(sim::CardKind::mifare1k, kUid4);
        profile.mifare.blocks = {{4, filled(0x44)}, {5, filled(0x55)}};
        open(type, {profile});
        Iso14443ACard found;
        ASSERT_TRUE(mifare->findCard(found));
        // The authentication and two READs are answered, then the card is gone.
        ASSERT_TRUE(sim::field(type)->removeAfter(0, 3));
        std::array<std::uint8_t, 64> out{};
        ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 0, false, false), 32);
        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 16, [](std::uint8_t b) { return b == 0x44; }));
        EXPECT_TRUE(std::all_of(out.begin() + 16, out.begin() + 32, [](std::uint8_t b) { return b == 0x55; }));
        EXPECT_TRUE(mifare->needReselect());
        EXPECT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 0, false, false),
                  Dovrel::mifare_result::kReselect);
        EXPECT_EQ(mifare->readBlocks(true, 1, kTransportKey, out, 0, 0, false, false),
                  Dovrel::mifare_result::kReselect);
        // Back in the field: the re-selection goes through.
        ASSERT_TRUE(sim::field(type)->place(0));
        EXPECT_EQ(mifare->readBlocks(true, 1, kTransportKey, out, 0, 0, false, false), 64);
        EXPECT_FALSE(mifare->needReselect());
    }
}

TEST_F(MemoryCardsOnUsb, ACardTakenAwayInMidWriteCountsOnlyTheBlocksItAcknowledged)
{
    const std::array<sim::MifareBlock, 3> data{filled(0xA4), filled(0xA5), filled(0xA6)};
    const auto bytes = std::as_bytes(std::span(data));
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (bool reSelect : {false, true}) {
        for (std::uint8_t type : kUsbTypes) {
            SCOPED_TRACE(std::to_string(type) + (reSelect ? " with reSelect" : ""));
            open(type, {card(sim::CardKind::mifare1k, kUid4)});
            Iso14443ACard found;
            ASSERT_TRUE(mifare->findCard(found));
            // The authentication, both parts of block 4's WRITE and the first part of block 5's are
            // answered; block 5's data find no card.
            ASSERT_TRUE(sim::field(type)->removeAfter(0, 4));
            const int result = mifare->writeBlocks(reSelect, 1, kTransportKey, payload, 0, 3, false);
            EXPECT_EQ(result, reSelect ? Dovrel::mifare_result::kReselect : 16);
            EXPECT_TRUE(mifare->needReselect());
            EXPECT_EQ(block(4), data[0]);
            EXPECT_EQ(block(5), sim::MifareBlock{});
        }
    }
}

TEST_F(MemoryCardsOnUsb, WritingSectorZeroWithReSelectGoesPastTheManufacturerBlock)
{
    const std::array<sim::MifareBlock, 3> data{filled(0xB0), filled(0xB1), filled(0xB2)};
    const std::span<const std::uint8_t> payload(data[0].data(), 48);
    open(sim::kLxHid, {card(sim::CardKind::mifare1k, kUid4)});
    Iso14443ACard found;
    ASSERT_TRUE(mifare->findCard(found));
    const sim::MifareBlock manufacturer = block(0);
    EXPECT_EQ(mifare->writeBlocks(false, 0, kTransportKey, payload, 0, 3, false), 0);
    EXPECT_TRUE(mifare->needReselect());
    EXPECT_EQ(mifare->writeBlocks(true, 0, kTransportKey, payload, 0, 3, false), 32);
    EXPECT_FALSE(mifare->needReselect());
    EXPECT_EQ(block(0), manufacturer);
    EXPECT_EQ(block(1), data[1]);
    EXPECT_EQ(block(2), data[2]);
}

}  // namespace
