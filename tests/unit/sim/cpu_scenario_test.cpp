// A personalised CPU card from a scenario, reached through the TD reader's ISO 14443-4 exchange, and
// what leaving the field does to a transaction half done.
#include <gtest/gtest.h>

#include "cpu_terminal.hpp"
#include "frames.hpp"
#include "sim/cpucard/cpu_card.hpp"
#include "sim/readers/type_a_initiator.hpp"

namespace {

using namespace simtest::cpu;
using simtest::fieldWith;

// Sets up purse cards from a preset, once through scenario JSON behind a TD reader and once by
// personalising a CpuCard that is handed to a field. The terminal side derives session keys, MACs
// and the TAC from this one key, so it must equal the key written in the JSON of the first test.
// That test pays over the reader, the second feeds faulty presets to the parser, and the last
// takes the card out of the field between the two steps of a load.
const Bytes kKey = hex("0F0E0D0C0B0A09080706050403020100");
const Bytes kTerminal = hex("010203040506");
const Bytes kWhen = hex("20250102030405");

TEST(CpuScenario, PresetPurseOverTheTdReader)
{
    sim::TdReader reader(fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344",
        "purse":{"key":"0F0E0D0C0B0A09080706050403020100","pin":"2580","aid":"A0B0C0D0E0","ep":900}}]})"));
    // Each APDU travels as the data of TD request 0x54. A missing answer or a bad status gives
    // empty bytes, for which sw returns 0, so a failure shows as a mismatch.
    auto apdu = [&](const Bytes& command) {
        const auto answer = simtest::tdAnswer(simtest::talk(reader, simtest::tdRequest(0x54, command), 115200));
        return answer && answer->status == sim::td::kOk ? answer->data : Bytes{};
    };
    ASSERT_EQ(simtest::tdAnswer(simtest::talk(reader, simtest::tdRequest(0x53, {0x52}), 115200))->status, sim::td::kOk);
    EXPECT_EQ(apdu(hex("00A4040005 A0B0C0D0E0")), hex("6F07 8405 A0B0C0D0E0 9000"));
    EXPECT_EQ(apdu(hex("805C000104")), hex("6982"));  // the ED wants the PIN
    EXPECT_EQ(apdu(hex("0020000002 2580")), hex("9000"));
    // The preset names no ED balance, so it starts at 0.
    EXPECT_EQ(apdu(hex("805C000104")), hex("00000000 9000"));
    EXPECT_EQ(apdu(hex("805C000204")), join({be(900, 4), hex("9000")}));

    // A purchase with the preset key; the TAC key is the same key.
    const Bytes seq = hex("00000001");
    // Lc 0x0B is 11: key index 1, amount 4 and terminal 6.
    const Bytes init = apdu(join({hex("805001020B01"), be(100, 4), kTerminal, hex("0F")}));
    ASSERT_EQ(sw(init), 0x9000u);
    const Bytes b = body(init);
    const Bytes session =
        ecb(kKey, join({Bytes(b.begin() + 11, b.end()), Bytes(b.begin() + 4, b.begin() + 6), hex("0001")}));
    const Bytes mac1 = mac(session, {}, join({be(100, 4), hex("06"), kTerminal, kWhen}));
    const Bytes debit = apdu(join({hex("805401000F"), seq, kWhen, mac1, hex("08")}));
    ASSERT_EQ(sw(debit), 0x9000u);
    // For the TAC the 16-byte key is folded to 8 bytes, while MAC2 uses the session key.
    EXPECT_EQ(body(debit), join({mac(fold(kKey), {}, join({be(100, 4), hex("06"), kTerminal, seq, kWhen})),
                                 mac(session, {}, be(100, 4))}));
    EXPECT_EQ(apdu(hex("805C000204")), join({be(800, 4), hex("9000")}));
}

TEST(CpuScenario, BadPresetsAreRefused)
{
    // Each entry breaks one rule: a letter in the PIN, a 5-byte key, a limit of 2^24 where three
    // bytes end at 16777215, a negative balance, an array instead of an object, and a 17-byte AID,
    // one over the ISO 7816 maximum of 16.
    for (const char* purse :
         {R"("purse":{"pin":"12a4"})", R"("purse":{"key":"0102030405"})", R"("purse":{"overdrawLimit":16777216})",
          R"("purse":{"ep":-1})", R"("purse":[])", R"("purse":{"aid":"000102030405060708090A0B0C0D0E0F10"})"}) {
        std::string error;
        const std::string json = std::string(R"({"cards":[{"type":"cpu","uid":"11223344",)") + purse + "}]}";
        EXPECT_FALSE(sim::parseScenario(json, error)) << purse;
        EXPECT_NE(error.find("card 0: `purse"), std::string::npos) << error;
    }
    std::string error;
    // On another card type even an empty purse is refused.
    EXPECT_FALSE(sim::parseScenario(R"({"cards":[{"type":"mifare1k","uid":"11223344","purse":{}}]})", error));
}

TEST(CpuScenario, LeavingTheFieldDropsAHalfDoneLoad)
{
    auto field = fieldWith(R"({"cards":[{"type":"cpu","uid":"11223344"}]})");
    ASSERT_TRUE(field);
    auto card = std::make_unique<sim::cpu::CpuCard>();
    // Ownership moves to the field below; this pointer serves to look into the card and is good as
    // long as the field keeps it.
    sim::cpu::CpuCard* raw = card.get();
    sim::cpu::CpuPreset preset;
    preset.key = kKey;
    preset.ep = 10;
    ASSERT_TRUE(sim::cpu::personalise(*card, preset));
    ASSERT_TRUE(field->setApplication(0, std::move(card)));
    sim::TypeAInitiator air(*field);
    // The order is fixed: request, select, then RATS, which opens the ISO 14443-4 exchange. The &&
    // stops at the first failure.
    auto activate = [&] { return air.request(true) && air.selectCard() && air.rats(); };
    ASSERT_TRUE(activate());
    ASSERT_EQ(air.exchange(hex("00A404000C 564F524F444F522E45444550"))->back(), 0x00);
    const Bytes init = *air.exchange(join({hex("805000020B01"), be(5, 4), kTerminal, hex("10")}));
    ASSERT_EQ(sw(init), 0x9000u);
    const Bytes b = body(init);
    const Bytes session =
        ecb(kKey, join({Bytes(b.begin() + 8, b.begin() + 12), Bytes(b.begin() + 4, b.begin() + 6), hex("8000")}));
    // Built while the load is pending and with a matching MAC2, so the later refusal is not due to
    // a wrong MAC.
    const Bytes credit =
        join({hex("805200000B"), kWhen, mac(session, {}, join({be(5, 4), hex("02"), kTerminal, kWhen})), hex("04")});
    EXPECT_TRUE(raw->transactionPending());

    field->remove(0);
    field->place(0);
    // Checked before the card is activated again, so the loss comes from the field change and not
    // from the SELECT that follows.
    EXPECT_FALSE(raw->transactionPending());
    ASSERT_TRUE(activate());
    ASSERT_EQ(sw(*air.exchange(hex("00A404000C 564F524F444F522E45444550"))), 0x9000u);
    EXPECT_EQ(sw(*air.exchange(credit)), 0x6985u);
    // The balance is still the preset 10, not 10 + 5 = 15, and the counter has not moved.
    EXPECT_EQ(raw->purse(0x1001, sim::cpu::PurseKind::ep)->balance, 10u);
    EXPECT_EQ(raw->purse(0x1001, sim::cpu::PurseKind::ep)->onlineCounter, 0u);
}

}  // namespace
