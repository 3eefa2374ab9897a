// The Mifare Classic model against the datasheet: the access condition tables for data blocks and
// sector trailers, key A hidden, the manufacturer block, the 4K layout, and the session lost on a failure.
#include <gtest/gtest.h>

#include <string>

#include "frames.hpp"
#include "sim/memcards/mifare_classic_card.hpp"
#include "sim/readers/memory_card_air.hpp"
#include "sim/readers/type_a_initiator.hpp"

namespace {

using sim::Bytes;
using sim::MemoryAnswer;
using sim::MifareClassicCard;
using sim::MifareKeyType;
using Kind = MemoryAnswer::Kind;

const sim::MifareKey kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const sim::MifareKey kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const sim::MifareKey kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kUid4{0x01, 0x02, 0x03, 0x04};

int bitOf(const std::string& conditions, int c)
{
    return conditions[static_cast<std::size_t>(c)] == '1';
}

// Trailer bytes 6..9 for the conditions "C1C2C3" of groups 0..3, as the datasheet lays them out:
// byte 6 = NOT C2 (bits 7-4, group 3 first) and NOT C1, byte 7 = C1 and NOT C3, byte 8 = C3 and C2.
sim::AccessBytes accessBytes(const std::array<std::string, 4>& groups, std::uint8_t userByte = 0x69)
{
    sim::AccessBytes out{0, 0, 0, userByte};
    for (int g = 0; g < 4; ++g) {
        const int c1 = bitOf(groups[g], 0), c2 = bitOf(groups[g], 1), c3 = bitOf(groups[g], 2);
        out[0] |= static_cast<std::uint8_t>((!c2) << (4 + g) | (!c1) << g);
        out[1] |= static_cast<std::uint8_t>(c1 << (4 + g) | (!c3) << g);
        out[2] |= static_cast<std::uint8_t>(c3 << (4 + g) | c2 << g);
    }
    return out;
}

// A 1K card whose sector 1 has keys kKeyA / kKeyB, these access conditions, and a value block of 100
// (address 4) in block 4.
MifareClassicCard cardWithSector1(const std::array<std::string, 4>& groups, std::uint8_t userByte = 0x69)
{
    sim::MifareClassicPreset preset;
    preset.sectors.push_back({1, kKeyA, kKeyB, accessBytes(groups, userByte)});
    preset.blocks.push_back({4, {100, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 4, 0xFB, 4, 0xFB}});
    return MifareClassicCard(MifareClassicCard::Size::k1, kUid4, 0x08, {0x04, 0x00}, preset);
}

bool keyIn(const std::string& keys, MifareKeyType key)
{
    return keys.find(key == MifareKeyType::a ? 'A' : 'B') != std::string::npos;
}

Kind kindOf(MifareClassicCard& card, const Bytes& frame)
{
    return card.command(frame).kind;
}

TEST(MifareClassic, TransportAccessBytesAreTheDatasheetLayout)
{
    EXPECT_EQ(accessBytes({"000", "000", "000", "001"}), (sim::AccessBytes{0xFF, 0x07, 0x80, 0x69}));
}

// The datasheet's data block table: read, write, increment, decrement/transfer/restore.
TEST(MifareClassic, DataBlockAccessConditions)
{
    struct Row {
        std::string conditions, read, write, increment, decrement;
    };
    const Row kRows[] = {
        {"000", "AB", "AB", "AB", "AB"}, {"010", "AB", "", "", ""},   {"100", "AB", "B", "", ""},
        {"110", "AB", "B", "B", "AB"},   {"001", "AB", "", "", "AB"}, {"011", "B", "B", "", ""},
        {"101", "B", "", "", ""},        {"111", "", "", "", ""},
    };
    for (const auto& row : kRows) {
        for (const auto key : {MifareKeyType::a, MifareKeyType::b}) {
            const std::string where = row.conditions + (key == MifareKeyType::a ? " key A" : " key B");
            // Trailer conditions 011 keep key B secret, so key B may open the sector.
            auto card = cardWithSector1({row.conditions, "000", "000", "011"});
            auto attempt = [&](const Bytes& frame) {
                card.deactivate();
                EXPECT_TRUE(card.authenticate(4, key, key == MifareKeyType::a ? kKeyA : kKeyB, false)) << where;
                return kindOf(card, frame);
            };
            EXPECT_EQ(attempt({0x30, 4}), keyIn(row.read, key) ? Kind::data : Kind::nak) << where << " read";
            EXPECT_EQ(attempt({0xC1, 4}), keyIn(row.increment, key) ? Kind::ack : Kind::nak) << where << " increment";
            EXPECT_EQ(attempt({0xC0, 4}), keyIn(row.decrement, key) ? Kind::ack : Kind::nak) << where << " decrement";
            EXPECT_EQ(attempt({0xC2, 4}), keyIn(row.decrement, key) ? Kind::ack : Kind::nak) << where << " restore";
            EXPECT_EQ(attempt({0xA0, 4}), keyIn(row.write, key) ? Kind::ack : Kind::nak) << where << " write";
        }
    }
}

// The datasheet's trailer table: key A write, access bits read and write, key B read and write. Key A
// never reads; where key B may be read, key B opens nothing.
TEST(MifareClassic, TrailerAccessConditions)
{
    struct Row {
        std::string conditions, keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
    };
    const Row kRows[] = {
        {"000", "A", "A", "", "A", "A"}, {"010", "", "A", "", "A", ""},    {"100", "B", "AB", "", "", "B"},
        {"110", "", "AB", "", "", ""},   {"001", "A", "A", "A", "A", "A"}, {"011", "B", "AB", "B", "", "B"},
        {"101", "", "AB", "B", "", ""},  {"111", "", "AB", "", "", ""},
    };
    const sim::MifareKey newKeyA{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
    const sim::MifareKey newKeyB{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5};
    for (const auto& row : kRows) {
        const std::array<std::string, 4> groups{"000", "000", "000", row.conditions};
        const auto access = accessBytes(groups);
        const bool keyBSecret = row.keyBRead.empty();
        for (const auto key : {MifareKeyType::a, MifareKeyType::b}) {
            const std::string where = row.conditions + (key == MifareKeyType::a ? " key A" : " key B");
            auto allows = [&](const std::string& keys) {
                return keyIn(keys, key) && (key == MifareKeyType::a || keyBSecret);
            };
            auto card = cardWithSector1(groups);
            ASSERT_TRUE(card.authenticate(7, key, key == MifareKeyType::a ? kKeyA : kKeyB, false)) << where;

            const auto read = card.command(Bytes{0x30, 7});
            if (allows(row.accessRead)) {
                Bytes expected(16, 0x00);
                std::copy(access.begin(), access.end(), expected.begin() + 6);
                if (allows(row.keyBRead))
                    std::copy(kKeyB.begin(), kKeyB.end(), expected.begin() + 10);
                EXPECT_EQ(read.data, expected) << where;
            } else {
                EXPECT_EQ(read.kind, Kind::nak) << where;
                card.deactivate();
                ASSERT_TRUE(card.authenticate(7, key, key == MifareKeyType::a ? kKeyA : kKeyB, false)) << where;
            }

            // Same conditions, another user byte: shows whether the access bytes were written.
            const auto newAccess = accessBytes(groups, 0x42);
            Bytes trailer(newKeyA.begin(), newKeyA.end());
            trailer.insert(trailer.end(), newAccess.begin(), newAccess.end());
            trailer.insert(trailer.end(), newKeyB.begin(), newKeyB.end());
            const bool anyPart = allows(row.keyAWrite) || allows(row.accessWrite) || allows(row.keyBWrite);
            ASSERT_EQ(kindOf(card, {0xA0, 7}), anyPart ? Kind::ack : Kind::nak) << where;
            if (anyPart) {
                ASSERT_EQ(kindOf(card, trailer), Kind::ack) << where;
            }
            const auto& stored = card.block(7);
            EXPECT_EQ(std::equal(newKeyA.begin(), newKeyA.end(), stored.begin()), allows(row.keyAWrite)) << where;
            EXPECT_EQ(stored[9] == 0x42, allows(row.accessWrite)) << where;
            EXPECT_EQ(std::equal(newKeyB.begin(), newKeyB.end(), stored.begin() + 10), allows(row.keyBWrite)) << where;
        }
    }
}

TEST(MifareClassic, ValueOperationsGoThroughTheTransferBuffer)
{
    auto card = cardWithSector1({"000", "000", "000", "011"});
    ASSERT_TRUE(card.authenticate(4, MifareKeyType::a, kKeyA, false));
    EXPECT_EQ(kindOf(card, {0xB0, 5}), Kind::nak);  // nothing in the buffer yet
    ASSERT_TRUE(card.authenticate(4, MifareKeyType::a, kKeyA, true));
    ASSERT_EQ(kindOf(card, {0xC1, 4}), Kind::ack);
    EXPECT_EQ(kindOf(card, {5, 0, 0, 0}), Kind::silent);
    ASSERT_EQ(kindOf(card, {0xB0, 5}), Kind::ack);
    EXPECT_EQ(card.block(5), (sim::MifareBlock{105, 0, 0, 0, 0x96, 0xFF, 0xFF, 0xFF, 105, 0, 0, 0, 4, 0xFB, 4, 0xFB}));
    EXPECT_EQ(card.block(4)[0], 100);               // the source keeps its value until a transfer to it
    EXPECT_EQ(kindOf(card, {0xC0, 6}), Kind::nak);  // block 6 holds no value block
}

TEST(MifareClassic, KeyBThatCanBeReadOpensNothing)
{
    // The transport trailer (001) lets key A read key B; key B then authenticates but cannot read.
    sim::MifareClassicPreset preset;
    preset.sectors.push_back({1, std::nullopt, kKeyB, std::nullopt});
    MifareClassicCard card(MifareClassicCard::Size::k1, kUid4, 0x08, {0x04, 0x00}, preset);
    ASSERT_TRUE(card.authenticate(4, MifareKeyType::b, kKeyB, false));
    EXPECT_EQ(kindOf(card, {0x30, 4}), Kind::nak);
    card.deactivate();
    ASSERT_TRUE(card.authenticate(4, MifareKeyType::a, kTransportKey, false));
    EXPECT_EQ(kindOf(card, {0x30, 4}), Kind::data);
}

TEST(MifareClassic, ManufacturerBlockIsReadOnly)
{
    for (const auto& uid : {kUid4, Bytes{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}}) {
        const std::uint8_t atqa0 = uid.size() == 4 ? 0x04 : 0x44;
        MifareClassicCard card(MifareClassicCard::Size::k1, uid, 0x08, {atqa0, 0x00}, {});
        ASSERT_TRUE(card.authenticate(0, MifareKeyType::a, kTransportKey, false));
        Bytes expected = uid;
        if (uid.size() == 4)
            expected.push_back(0x01 ^ 0x02 ^ 0x03 ^ 0x04);
        expected.insert(expected.end(), {0x08, atqa0, 0x00});
        const auto block0 = card.command(Bytes{0x30, 0});
        ASSERT_EQ(block0.data.size(), 16u);
        EXPECT_EQ(Bytes(block0.data.begin(), block0.data.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        EXPECT_EQ(kindOf(card, {0xA0, 0}), Kind::nak);  // even under the transport conditions
        ASSERT_TRUE(card.authenticate(0, MifareKeyType::a, kTransportKey, true));
        EXPECT_EQ(kindOf(card, {0xB0, 0}), Kind::nak);
    }
}

TEST(MifareClassic, FourKLayoutHasSixteenBlockSectorsFromBlock128)
{
    sim::MifareClassicPreset preset;
    // Sector 33 (blocks 144-159): blocks 149-153 (group 1) may not be read.
    preset.sectors.push_back({33, kKeyA, std::nullopt, accessBytes({"000", "111", "000", "001"})});
    MifareClassicCard card(MifareClassicCard::Size::k4, kUid4, 0x18, {0x02, 0x00}, preset);
    EXPECT_EQ(card.blockCount(), 256);
    EXPECT_FALSE(card.authenticate(143, MifareKeyType::a, kKeyA, false));  // sector 31 keeps the transport key
    ASSERT_TRUE(card.authenticate(159, MifareKeyType::a, kKeyA, false));   // any block of the sector opens it
    // The model keeps its session after a NAK; dropping out is the Type-A card's part.
    EXPECT_EQ(kindOf(card, {0x30, 148}), Kind::data);  // group 0: blocks 144-148
    EXPECT_EQ(kindOf(card, {0x30, 149}), Kind::nak);   // group 1: blocks 149-153
    EXPECT_EQ(kindOf(card, {0x30, 153}), Kind::nak);
    EXPECT_EQ(kindOf(card, {0x30, 154}), Kind::data);  // group 2: blocks 154-158
    EXPECT_EQ(card.command(Bytes{0x30, 159}).data[9], 0x69);
    EXPECT_EQ(kindOf(card, {0x30, 160}), Kind::nak);  // sector 34
    MifareClassicCard small(MifareClassicCard::Size::k1, kUid4, 0x08, {0x04, 0x00}, {});
    EXPECT_EQ(small.blockCount(), 64);
    EXPECT_FALSE(small.authenticate(64, MifareKeyType::a, kTransportKey, false));
}

TEST(MifareClassic, AccessBitsOutOfFormatBlockTheSector)
{
    MifareClassicCard card(MifareClassicCard::Size::k1, kUid4, 0x08, {0x04, 0x00}, {});
    ASSERT_TRUE(card.authenticate(7, MifareKeyType::a, kTransportKey, false));
    ASSERT_EQ(kindOf(card, {0xA0, 7}), Kind::ack);
    Bytes trailer(16, 0xFF);
    std::fill(trailer.begin() + 6, trailer.begin() + 9, 0x00);
    ASSERT_EQ(kindOf(card, trailer), Kind::ack);
    card.deactivate();
    EXPECT_FALSE(card.authenticate(4, MifareKeyType::a, kTransportKey, false));
    EXPECT_TRUE(card.authenticate(8, MifareKeyType::a, kTransportKey, false));  // other sectors are unharmed
}

// Through the field: any failure ends the authentication and sends the card back to idle (or halt).
TEST(MifareClassic, FailureEndsTheSessionUntilTheCardIsSelectedAgain)
{
    auto field = simtest::fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})");
    sim::TypeAInitiator reader(*field);
    sim::MemoryCardAir air(*field);
    auto select = [&](bool wakeUp) { return reader.request(wakeUp) && reader.selectCard(); };
    const std::array<std::uint8_t, 6> transport{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<std::uint8_t, 6> wrong{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};

    ASSERT_TRUE(select(false));
    EXPECT_FALSE(air.readBlock(4));  // not authenticated: the card drops out
    EXPECT_EQ(field->state(0), sim::TypeACard::State::idle);

    ASSERT_TRUE(select(false));
    ASSERT_TRUE(air.authenticate(4, MifareKeyType::a, transport, true));
    ASSERT_TRUE(air.readBlock(5));
    EXPECT_FALSE(air.readBlock(8));  // another sector
    EXPECT_EQ(field->state(0), sim::TypeACard::State::idle);
    EXPECT_FALSE(air.readBlock(5));

    ASSERT_TRUE(select(false));
    ASSERT_TRUE(air.authenticate(4, MifareKeyType::a, transport, true));
    EXPECT_TRUE(air.authenticate(8, MifareKeyType::a, transport, true));     // nested
    EXPECT_FALSE(air.authenticate(12, MifareKeyType::a, transport, false));  // plain AUTH under Crypto1
    EXPECT_EQ(field->state(0), sim::TypeACard::State::idle);

    // Woken from halt, a card that fails goes back to halt: only WUPA finds it again.
    ASSERT_TRUE(select(false));
    reader.haltAndRequest();
    ASSERT_TRUE(select(true));
    EXPECT_FALSE(air.authenticate(4, MifareKeyType::a, wrong, true));
    EXPECT_EQ(field->state(0), sim::TypeACard::State::halt);
    EXPECT_FALSE(select(false));
    ASSERT_TRUE(select(true));
    ASSERT_TRUE(air.authenticate(4, MifareKeyType::a, transport, true));
    const std::array<std::uint8_t, 16> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(air.writeBlock(5, data));
    EXPECT_EQ(air.readBlock(5), Bytes(data.begin(), data.end()));
}

}  // namespace
