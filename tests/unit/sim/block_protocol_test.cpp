// ISO 14443-4 block exchange between the reader firmware and a card application, chaining both ways.
#include <gtest/gtest.h>

#include <numeric>

#include "frames.hpp"
#include "sim/field/iso14443_4_target.hpp"
#include "sim/readers/type_a_initiator.hpp"

namespace {

using sim::Bytes;
using simtest::fieldWith;

// Answers the command reversed, repeated `times`, then 90 00: long answers on demand.
class MirrorApplication : public sim::CardApplication {
public:
    explicit MirrorApplication(int times) :
        times_(times)
    {
    }
    Bytes apdu(std::span<const std::uint8_t> command) override
    {
        ++calls;
        Bytes out;
        for (int i = 0; i < times_; ++i)
            out.insert(out.end(), command.rbegin(), command.rend());
        out.push_back(0x90);
        out.push_back(0x00);
        return out;
    }
    int calls = 0;

private:
    int times_;
};

Bytes counting(std::size_t n)
{
    Bytes out(n);
    std::iota(out.begin(), out.end(), std::uint8_t{1});
    return out;
}

Bytes mirrored(const Bytes& command, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), command.rbegin(), command.rend());
    out.insert(out.end(), {0x90, 0x00});
    return out;
}

struct Connection {
    std::shared_ptr<sim::Field> field;
    MirrorApplication* application;
    sim::TypeAInitiator air;
};

// A CPU card whose ATS announces the frame size index `fsci`, activated up to ISO 14443-4.
std::unique_ptr<Connection> connect(int fsci, int times)
{
    char json[160];
    std::snprintf(json, sizeof json, R"({"cards":[{"type":"cpu","uid":"11223344","ats":"05%02X807002"}]})",
                  0x70 | fsci);
    auto field = fieldWith(json);
    auto application = std::make_unique<MirrorApplication>(times);
    auto* raw = application.get();
    field->setApplication(0, std::move(application));
    auto c = std::make_unique<Connection>(Connection{field, raw, sim::TypeAInitiator(*field)});
    if (!c->air.request(false) || !c->air.selectCard() || !c->air.rats())
        return nullptr;
    return c;
}

TEST(BlockProtocol, ChainsCommandsAndResponsesForEveryFrameSize)
{
    for (int fsci : {0, 2, 8}) {
        auto c = connect(fsci, 3);
        ASSERT_TRUE(c) << fsci;
        for (std::size_t length : {1u, 12u, 200u, 600u}) {
            const Bytes command = counting(length);
            EXPECT_EQ(c->air.exchange(command), mirrored(command, 3)) << "FSCI " << fsci << ", " << length << " bytes";
        }
        EXPECT_EQ(c->application->calls, 4);
    }
}

TEST(BlockProtocol, DeselectHaltsTheCardAndEndsTheExchange)
{
    auto c = connect(8, 1);
    ASSERT_TRUE(c);
    c->air.deselect();
    EXPECT_EQ(c->field->state(0), sim::TypeACard::State::halt);
    EXPECT_FALSE(c->air.exchange(Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));
    EXPECT_TRUE(c->field->request(true));
}

TEST(BlockProtocol, CardRemovedMidConnectionStopsAnswering)
{
    auto c = connect(8, 1);
    ASSERT_TRUE(c);
    c->field->remove(0);
    EXPECT_FALSE(c->air.exchange(Bytes{0x00, 0xA4, 0x04, 0x00}));
}

TEST(BlockProtocol, ScenarioCpuCardAnswersApdus)
{
    auto field = fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344"}]})");
    sim::TypeAInitiator air(*field);
    ASSERT_TRUE(air.request(false) && air.selectCard() && air.rats());
    const auto challenge = air.exchange(Bytes{0x00, 0x84, 0x00, 0x00, 0x08});
    ASSERT_TRUE(challenge);
    ASSERT_EQ(challenge->size(), 10u);
    EXPECT_EQ(challenge->back(), 0x00);
    EXPECT_EQ((*challenge)[8], 0x90);
}

// The card side's block-number rules, block by block.
TEST(BlockProtocol, TargetFollowsTheBlockNumberRules)
{
    MirrorApplication application(20);
    sim::Iso14443_4Target target(application);
    target.start(16);  // FSD 16: 13 bytes per block
    const auto first = target.onBlock(Bytes{0x02, 0xAB});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0x12);  // I-block, chaining, block number 0
    EXPECT_EQ(first->size(), 14u);
    // R(ACK) with the card's own number: the reader lost the block, it comes again.
    EXPECT_EQ(target.onBlock(Bytes{0xA2}), first);
    // R(NAK) with the other number: acknowledged, nothing new.
    EXPECT_EQ(target.onBlock(Bytes{0xB3}), (Bytes{0xA2}));
    const auto second = target.onBlock(Bytes{0xA3});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 0x03);  // the last piece, block number 1
    EXPECT_EQ(target.onBlock(Bytes{0xC2}), (Bytes{0xC2}));
    EXPECT_TRUE(target.deselected());
    EXPECT_FALSE(target.onBlock(Bytes{0x02, 0x00}));
}

}  // namespace
