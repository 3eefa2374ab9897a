// The PBOC purse life cycle on a card personalised through raw APDUs, every MAC, session key and TAC
// computed on the terminal side.
#include <gtest/gtest.h>

#include "personalised_card.hpp"

namespace {

using namespace simtest::cpu;
using sim::cpu::PurseKind;

// Runs load, purchase, cash, overdraw-limit, unload and CAPP purchase transactions over raw APDUs
// and recomputes the card's cryptograms beside it. These transactions take two steps: the
// INITIALIZE answer carries balance, counter and random, from which a session key is derived, and
// the second command carries a MAC under that key. The result of the first step must therefore
// feed the second, with no unrelated command between them. The tests then compare status words,
// answers and the stored purse state. The fixture starts with the application selected but the PIN
// not verified, so tests that load the ED call verifyPin first.
class Purse : public PersonalisedCard {
protected:
    void SetUp() override
    {
        PersonalisedCard::SetUp();
        selectApplication();
    }

    struct Init {
        Bytes answer;
        Bytes session;
    };

    // INITIALIZE FOR LOAD / UNLOAD: checks MAC1 from balance, counter and random.
    Init initOnline(std::uint8_t p1, std::uint8_t p2, std::uint32_t amount, const Bytes& key, std::uint8_t type)
    {
        // Le 0x10 asks for 16 bytes: balance 4, counter 2, two more, random 4 and MAC1 4. The
        // check below is an EXPECT because a failing ASSERT returns without a value, which does
        // not compile in a function that returns one.
        const Bytes answer = t.command(0x80, 0x50, p1, p2, join({Bytes{0x01}, be(amount, 4), terminal}), 0x10);
        EXPECT_EQ(sw(answer), 0x9000u);
        const Bytes b = body(answer);
        if (b.size() != 16)
            return {answer, {}};
        // The session key is one enciphered block: random, counter and the fixed 8000, 4 + 2 + 2 =
        // 8 bytes. It ties MAC1 and MAC2 to this very answer.
        const Bytes session =
            ecb(key, join({Bytes(b.begin() + 8, b.begin() + 12), Bytes(b.begin() + 4, b.begin() + 6), hex("8000")}));
        EXPECT_EQ(Bytes(b.begin() + 12, b.end()),
                  mac(session, {}, join({Bytes(b.begin(), b.begin() + 4), be(amount, 4), Bytes{type}, terminal})));
        return {answer, session};
    }

    void load(PurseKind kind, std::uint32_t amount)
    {
        // One value serves both as P2 and as the transaction type in the MACs.
        const auto p2 = static_cast<std::uint8_t>(kind);
        const Init init = initOnline(0x00, p2, amount, keys.load, p2);
        const Bytes mac2 = mac(init.session, {}, join({be(amount, 4), Bytes{p2}, terminal, when}));
        // A failing ASSERT ends load but not the test that called it.
        ASSERT_EQ(sw(t.command(0x80, 0x52, 0x00, 0x00, join({when, mac2}), 0x04)), 0x9000u);
    }

    // INITIALIZE for a debit: the answer and the session key for terminal number `seq`.
    Init initDebit(std::uint8_t p1, std::uint8_t p2, std::uint32_t amount, const Bytes& seq)
    {
        // A debit answer has 15 bytes: balance 4, offline counter 2, overdraw limit 3, two more
        // and random 4. It holds no MAC1, since in a debit the terminal sends that one.
        const Bytes answer = t.command(0x80, 0x50, p1, p2, join({Bytes{0x01}, be(amount, 4), terminal}), 0x0F);
        const Bytes b = body(answer);
        // A refusal has no such body; the session stays empty and the caller can still look at the
        // status.
        if (b.size() != 15)
            return {answer, {}};
        // The low two bytes of the terminal number stand where the online key has 8000: 00000007
        // contributes 0007.
        return {answer, ecb(keys.purchase, join({Bytes(b.begin() + 11, b.end()), Bytes(b.begin() + 4, b.begin() + 6),
                                                 Bytes(seq.end() - 2, seq.end())}))};
    }

    Bytes debit(const Init& init, std::uint32_t amount, std::uint8_t type, const Bytes& seq)
    {
        // MAC1 does not cover seq itself; its low two bytes enter through the session key.
        const Bytes mac1 = mac(init.session, {}, join({be(amount, 4), Bytes{type}, terminal, when}));
        return t.command(0x80, 0x54, 0x01, 0x00, join({seq, when, mac1}), 0x08);
    }

    // fold XORs the two key halves into 8 bytes, so a TAC is a single-key MAC and does not depend
    // on the session key.
    Bytes tacOf(const Bytes& data) { return mac(fold(keys.tac), {}, data); }
};

TEST_F(Purse, SelectAnswersTheDfFci)
{
    const Bytes answer = t.send(join({hex("00A40400"), Bytes{static_cast<std::uint8_t>(kAid.size())}, kAid}));
    // The lengths follow from the name: 0x0A for the 10-byte AID, and 0x0C with its tag and length
    // byte added.
    EXPECT_EQ(answer, join({hex("6F0C 840A"), kAid, hex("9000")}));
    // This also makes the MF current, which the select by FID on the next line starts from.
    EXPECT_EQ(body(t.send("00A4000002 3F00")), hex("6F15 840E 315041592E5359532E4444463031 A503 880101"));
    EXPECT_EQ(sw(t.send("00A4000002 3F01")), 0x9000u);  // the DF by FID from the MF
}

TEST_F(Purse, LoadEdNeedsThePinAndAnswersATac)
{
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x00, 0x01, join({Bytes{0x01}, be(1000, 4), terminal}), 0x10)), 0x6982u);
    verifyPin();
    const Init init = initOnline(0x00, 0x01, 1000, keys.load, 0x01);
    EXPECT_EQ(Bytes(init.answer.begin(), init.answer.begin() + 8), hex("00000000 0000 02 00"));
    const Bytes mac2 = mac(init.session, {}, join({be(1000, 4), Bytes{0x01}, terminal, when}));
    const Bytes credit = t.command(0x80, 0x52, 0x00, 0x00, join({when, mac2}), 0x04);
    ASSERT_EQ(sw(credit), 0x9000u);
    // The TAC takes the balance after the load, 1000, but the counter from before it, 0000,
    // although the purse then holds 1.
    const Bytes tac = tacOf(join({be(1000, 4), hex("0000"), be(1000, 4), Bytes{0x01}, terminal, when}));
    EXPECT_EQ(body(credit), tac);
    EXPECT_EQ(t.send("805C000104"), join({be(1000, 4), hex("9000")}));
    EXPECT_EQ(purse(PurseKind::ed).onlineCounter, 1u);
    // The proof of the transaction numbered by the new counter; none for another number or type.
    EXPECT_EQ(t.send("805A0001020001 08"), join({mac2, tac, hex("9000")}));
    EXPECT_EQ(sw(t.send("805A0001020000 08")), 0x9406u);
    EXPECT_EQ(sw(t.send("805A0002020001 08")), 0x9406u);
    // The log: counter, limit, amount, type, terminal, date and time.
    EXPECT_EQ(t.send("00B201C417"), join({hex("0001 000000"), be(1000, 4), hex("01"), terminal, when, hex("9000")}));
}

TEST_F(Purse, PurchaseEpAnswersTacAndMac2)
{
    load(PurseKind::ep, 500);
    const Bytes seq = hex("00000007");
    const Init init = initDebit(0x01, 0x02, 120, seq);
    ASSERT_EQ(sw(init.answer), 0x9000u);
    // The offline counter is still 0000 here, because the load moved the online counter alone.
    EXPECT_EQ(Bytes(init.answer.begin(), init.answer.begin() + 11), join({be(500, 4), hex("0000 000000 02 00")}));
    const Bytes answer = debit(init, 120, 0x06, seq);
    ASSERT_EQ(sw(answer), 0x9000u);
    // The TAC comes first and covers the terminal number; MAC2 follows under the session key and
    // covers just the amount.
    EXPECT_EQ(body(answer),
              join({tacOf(join({be(120, 4), Bytes{0x06}, terminal, seq, when})), mac(init.session, {}, be(120, 4))}));
    EXPECT_EQ(purse(PurseKind::ep).balance, 380u);
    EXPECT_EQ(purse(PurseKind::ep).offlineCounter, 1u);
    EXPECT_EQ(purse(PurseKind::ep).onlineCounter, 1u);
    // The proof gives the MAC before the TAC, the reverse of the debit answer, so the two halves
    // are swapped here.
    EXPECT_EQ(t.send("805A0006020001 08"), join({Bytes(answer.begin() + 4, answer.begin() + 8),
                                                 Bytes(answer.begin(), answer.begin() + 4), hex("9000")}));
    EXPECT_EQ(sw(initDebit(0x01, 0x02, 381, seq).answer), 0x9401u);  // more than the balance
}

TEST_F(Purse, OverdrawLimitMovesTheBalanceAndCashMayUseIt)
{
    verifyPin();
    load(PurseKind::ed, 100);
    // No amount is sent. The 19 bytes are balance 4, counter 2, old limit 3, two more, random 4
    // and MAC1 4.
    const Bytes init = t.command(0x80, 0x50, 0x04, 0x01, join({Bytes{0x01}, terminal}), 0x13);
    ASSERT_EQ(sw(init), 0x9000u);
    const Bytes b = body(init);
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 11), join({be(100, 4), hex("0001 000000 02 00")}));
    // A limit change runs on the online counter, which the load has set to 1; the offline one
    // would still be 0000.
    const Bytes session = ecb(keys.limit, join({Bytes(b.begin() + 11, b.begin() + 15), hex("0001 8000")}));
    EXPECT_EQ(Bytes(b.begin() + 15, b.end()), mac(session, {}, join({be(100, 4), hex("000000 07"), terminal})));
    // The limit takes three bytes in the MAC as in the command, unlike the four-byte amounts.
    const Bytes mac2 = mac(session, {}, join({be(300, 3), Bytes{0x07}, terminal, when}));
    const Bytes update = t.command(0x80, 0x58, 0x00, 0x00, join({be(300, 3), when, mac2}), 0x04);
    ASSERT_EQ(sw(update), 0x9000u);
    EXPECT_EQ(body(update), tacOf(join({be(400, 4), hex("0001"), be(300, 3), Bytes{0x07}, terminal, when})));
    // The balance includes the overdraft: 100 loaded plus the limit of 300 gives 400.
    EXPECT_EQ(purse(PurseKind::ed).balance, 400u);
    EXPECT_EQ(purse(PurseKind::ed).overdrawLimit, 300u);

    const Bytes seq = hex("00000001");
    const Init cash = initDebit(0x02, 0x01, 250, seq);  // more than the own 100, within the limit
    ASSERT_EQ(sw(cash.answer), 0x9000u);
    ASSERT_EQ(sw(debit(cash, 250, 0x04, seq)), 0x9000u);
    // 400 - 250 = 150. With a limit of 300 this means that 150 of the overdraft is in use.
    EXPECT_EQ(purse(PurseKind::ed).balance, 150u);
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x02, 0x02, join({Bytes{0x01}, be(1, 4), terminal}), 0x0F)),
              0x6A86u);  // EP: no cash
}

TEST_F(Purse, UnloadAnswersMac3AndKeepsTheOverdraft)
{
    verifyPin();
    load(PurseKind::ed, 800);
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x05, 0x01, join({Bytes{0x01}, be(801, 4), terminal}), 0x10)), 0x9401u);
    const Init init = initOnline(0x05, 0x01, 300, keys.unload, 0x03);
    const Bytes mac2 = mac(init.session, {}, join({be(300, 4), Bytes{0x03}, terminal, when}));
    // The unload shares INS 54 with the purchase, but has P1 03 and sends no terminal number.
    const Bytes answer = t.command(0x80, 0x54, 0x03, 0x00, join({when, mac2}), 0x04);
    ASSERT_EQ(sw(answer), 0x9000u);
    // MAC3 is made with the session key, not the TAC key, over the new balance 800 - 300 = 500 and
    // the counter from before this step, 0001.
    EXPECT_EQ(body(answer),
              mac(init.session, {}, join({be(500, 4), hex("0001"), be(300, 4), Bytes{0x03}, terminal, when})));
    EXPECT_EQ(purse(PurseKind::ed).balance, 500u);
    EXPECT_EQ(purse(PurseKind::ed).onlineCounter, 2u);
}

TEST_F(Purse, CappPurchaseWritesItsCacheOnlyWithAGoodDebit)
{
    load(PurseKind::ep, 100);
    // P2 holds the short file identifier in its upper five bits: 0x17 << 3 is B8. The BC used
    // below adds 4, which says that P1 is a record number.
    ASSERT_EQ(sw(t.send("00E200B8 04 AA000000")), 0x9000u);  // record 1 of the CAPP file 0017
    EXPECT_EQ(sw(t.send("80DC01BC 04 AA111111")), 0x6985u);  // no CAPP purchase started
    const Bytes seq = hex("00000002");
    Init init = initDebit(0x03, 0x02, 10, seq);
    ASSERT_EQ(sw(init.answer), 0x9000u);
    // This update may stand between the two steps without ending the transaction, unlike the
    // balance query in the next test.
    ASSERT_EQ(sw(t.send("80DC01BC 04 AA111111")), 0x9000u);
    ASSERT_EQ(sw(debit(init, 10, 0x09, seq)), 0x9000u);
    EXPECT_EQ(t.send("00B201BC04"), hex("AA111111 9000"));

    // In the second round the staged AA222222 has to vanish with the refused debit, so the record
    // keeps the value of the first round.
    init = initDebit(0x03, 0x02, 10, seq);
    ASSERT_EQ(sw(t.send("80DC01BC 04 AA222222")), 0x9000u);
    const Bytes badMac1 = t.command(0x80, 0x54, 0x01, 0x00, join({seq, when, hex("00000000")}), 0x08);
    EXPECT_EQ(sw(badMac1), 0x9302u);
    EXPECT_EQ(t.send("00B201BC04"), hex("AA111111 9000"));
    EXPECT_EQ(purse(PurseKind::ep).balance, 90u);
}

TEST_F(Purse, ABadOrMissingSecondStepLeavesThePurseAsItWas)
{
    load(PurseKind::ep, 200);
    const auto before = purse(PurseKind::ep);
    // A wrong MAC2 is refused, and the transaction is gone with it.
    Init init = initOnline(0x00, 0x02, 50, keys.load, 0x02);
    EXPECT_EQ(sw(t.command(0x80, 0x52, 0x00, 0x00, join({when, hex("01020304")}), 0x04)), 0x9302u);
    const Bytes mac2 = mac(init.session, {}, join({be(50, 4), Bytes{0x02}, terminal, when}));
    // MAC2 is right this time, so 6985 shows that the failed try used up the transaction; a retry
    // needs a new INITIALIZE.
    EXPECT_EQ(sw(t.command(0x80, 0x52, 0x00, 0x00, join({when, mac2}), 0x04)), 0x6985u);
    // The card leaves the field between the steps.
    init = initOnline(0x00, 0x02, 50, keys.load, 0x02);
    ASSERT_TRUE(card.transactionPending());
    card.reset();
    EXPECT_FALSE(card.transactionPending());
    selectApplication();
    // Computed from the session of before the reset, so it would fit if the card had kept the
    // transaction.
    const Bytes mac2b = mac(init.session, {}, join({be(50, 4), Bytes{0x02}, terminal, when}));
    EXPECT_EQ(sw(t.command(0x80, 0x52, 0x00, 0x00, join({when, mac2b}), 0x04)), 0x6985u);
    // Another command between the steps ends the transaction too.
    const Bytes seq = hex("00000003");
    init = initDebit(0x01, 0x02, 20, seq);
    // Even a balance query, which changes nothing in the purse, drops the pending debit.
    ASSERT_EQ(sw(t.send("805C000204")), 0x9000u);
    EXPECT_EQ(sw(debit(init, 20, 0x06, seq)), 0x6985u);
    // Three transactions were begun since the first snapshot; INITIALIZE alone must move neither
    // counter.
    const auto after = purse(PurseKind::ep);
    EXPECT_EQ(after.balance, before.balance);
    EXPECT_EQ(after.onlineCounter, before.onlineCounter);
    EXPECT_EQ(after.offlineCounter, before.offlineCounter);
    // Number 2 would belong to a second completed load. None was completed, so there is no proof
    // to give.
    EXPECT_EQ(sw(t.send("805A0002020002 08")), 0x9406u);
}

TEST_F(Purse, WrongKeyIndexOrCounterAtItsEnd)
{
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x00, 0x02, join({Bytes{0x07}, be(1, 4), terminal}), 0x10)), 0x9403u);
    auto state = purse(PurseKind::ep);
    // 0xFFFF is the last value two bytes can hold; one more load would wrap the counter to 0 and
    // repeat numbers.
    state.onlineCounter = 0xFFFF;
    ASSERT_TRUE(card.setPurse(kDf, PurseKind::ep, state));
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x00, 0x02, join({Bytes{0x01}, be(1, 4), terminal}), 0x10)), 0x9402u);
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x00, 0x03, join({Bytes{0x01}, be(1, 4), terminal}), 0x10)), 0x6A86u);
    // Without the terminal number the data has 5 bytes instead of 11. The counter is still at its
    // end, so 6700 also shows that the length is checked first.
    EXPECT_EQ(sw(t.command(0x80, 0x50, 0x00, 0x02, join({Bytes{0x01}, be(1, 4)}), 0x10)), 0x6700u);
}

}  // namespace
