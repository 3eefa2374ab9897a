// The CPU card's files, line protection, PINs, authentication, key writing and blocking, through raw
// APDUs on a card personalised as a page would do it.
#include <gtest/gtest.h>

#include "personalised_card.hpp"

namespace {

using namespace simtest::cpu;

class CpuCard : public PersonalisedCard {
protected:
    void SetUp() override
    {
        PersonalisedCard::SetUp();
        selectApplication();
    }
};

TEST(FreshCpuCard, HasAnEmptyFreeMf)
{
    sim::cpu::CpuCard card;
    Terminal t(card);
    EXPECT_EQ(sw(t.send("00A4000000")), 0x9000u);  // no FID: the MF
    EXPECT_EQ(sw(t.send("00A4000002 1001")), 0x6A82u);
    EXPECT_EQ(sw(t.send("00B0000010")), 0x6986u);                                               // no current EF
    EXPECT_EQ(sw(t.send("80D401 0015 39F0F00133 00112233445566778899AABBCCDDEEFF")), 0x6A82u);  // no key file
    EXPECT_EQ(sw(t.send("800E000000")), 0x9000u);
    EXPECT_EQ(sw(t.send("00FF000000")), 0x6D00u);
    EXPECT_EQ(sw(t.send("10A4000000")), 0x6E00u);
    EXPECT_EQ(sw(t.send("00A4")), 0x6700u);
}

TEST_F(CpuCard, SelectsByFidNameAndPrefix)
{
    EXPECT_EQ(sw(t.send("00A4040004 54455354")), 0x9000u);  // a truncated DF name
    EXPECT_EQ(sw(t.send("00A4040004 58585858")), 0x6A82u);
    EXPECT_EQ(t.send("00A4000002 0015"), hex("9000"));  // an EF: no FCI
    EXPECT_EQ(sw(t.send("00B0000002")), 0x9000u);       // ... and it is current
    EXPECT_EQ(sw(t.send("00A4000002 3F01")), 0x9000u);  // the current DF itself
    EXPECT_EQ(sw(t.send("00A4000002 0015")), 0x9000u);
    EXPECT_EQ(sw(t.send("00A4000C02 3F00")), 0x9000u);
    EXPECT_EQ(sw(t.send("00A4000002 0015")), 0x6A82u);  // not a child of the MF
    EXPECT_EQ(sw(t.send("00A4020002 0015")), 0x6A86u);
}

TEST_F(CpuCard, BinaryFilesBySfiAndOffset)
{
    // 0011 needs security status 2, which the external authentication sets.
    EXPECT_EQ(sw(t.send("00D6910002 ABCD")), 0x6982u);
    t.challenge();
    t.send("805C000204");  // a challenge serves the next command only
    EXPECT_EQ(sw(t.command(0x00, 0x82, 0x00, 0x00, ecb(keys.external, t.lastChallenge()))), 0x6984u);
    t.challenge();
    ASSERT_EQ(sw(t.command(0x00, 0x82, 0x00, 0x00, ecb(keys.external, t.lastChallenge()))), 0x9000u);
    ASSERT_EQ(sw(t.send("00D6910E02 ABCD")), 0x9000u);
    EXPECT_EQ(t.send("00B0910C04"), hex("0000ABCD 9000"));
    EXPECT_EQ(t.send("00B0000E00"), hex("ABCD 9000"));  // Le 00: to the end; offset 15 bits
    EXPECT_EQ(t.send("00B0910E04"), hex("6C02"));
    EXPECT_EQ(sw(t.send("00B0911000")), 0x6B00u);
    EXPECT_EQ(sw(t.send("00D6910F02 ABCD")), 0x6A84u);
    EXPECT_EQ(sw(t.send("00B0B00001")), 0x6A86u);  // P1 bits 7..6 must be clear with an SFI
    EXPECT_EQ(sw(t.send("00B0990001")), 0x6A82u);
    EXPECT_EQ(sw(t.send("00B0970001")), 0x6981u);  // 0017 holds records
    // A wrong cryptogram costs a try.
    t.challenge();
    EXPECT_EQ(sw(t.command(0x00, 0x82, 0x00, 0x00, hex("0000000000000000"))), 0x63C2u);
}

TEST_F(CpuCard, RecordFilesLinearAndCyclic)
{
    ASSERT_EQ(sw(t.send("00E200B8 03 010203")), 0x9000u);
    ASSERT_EQ(sw(t.send("00E200B8 02 0405")), 0x9000u);
    EXPECT_EQ(t.send("00B202BC00"), hex("0405 9000"));
    EXPECT_EQ(t.send("00B201BC02"), hex("6C03"));
    EXPECT_EQ(sw(t.send("00B203BC00")), 0x6A83u);
    ASSERT_EQ(sw(t.send("00DC01BC 04 0A0B0C0D")), 0x9000u);
    EXPECT_EQ(t.send("00B200BA00"), hex("0405 9000"));                           // next after record 1
    EXPECT_EQ(t.send("00B200BB00"), hex("0A0B0C0D 9000"));                       // previous
    EXPECT_EQ(sw(t.send("00E200B8 3D" + std::string(0x3D * 2, '0'))), 0x6A84u);  // 64-byte space
    // The cyclic log: record 1 is the newest, the oldest falls out; nothing writes it by command.
    EXPECT_EQ(sw(t.send("00E200C0 17" + std::string(46, '1'))), 0x6982u);
    sim::cpu::CpuCard fresh;
    Terminal f(fresh);
    ASSERT_EQ(sw(f.send("80E00008 07 2E 0302 F0F0 FFFF")), 0x9000u);
    for (const char* r : {"0101", "0202", "0303", "0404"})
        ASSERT_EQ(sw(f.send(std::string("00E20040 02") + r)), 0x9000u);
    EXPECT_EQ(f.send("00B2014400"), hex("0404 9000"));
    EXPECT_EQ(f.send("00B2034400"), hex("0202 9000"));
    EXPECT_EQ(sw(f.send("00E20040 03 050505")), 0x6700u);
}

TEST_F(CpuCard, CreateChecksRightsSpaceAndDuplicates)
{
    EXPECT_EQ(sw(t.send("80E00015 07 28 0010 F0F0 FFFF")), 0x6A89u);
    EXPECT_EQ(sw(t.send("80E00020 07 28 1000 F0F0 FFFF")), 0x6A84u);  // more than the DF's space
    EXPECT_EQ(sw(t.send("80E00021 07 27 0010 F0F0 FFFF")), 0x6A80u);
    EXPECT_EQ(sw(t.send("80E00003 07 2F 0208 F0 00 FF 18")), 0x6A86u);                        // a purse is 0001 or 0002
    EXPECT_EQ(sw(t.send("80E00000 07 3F 0010 01F0 FFFF")), 0x6A89u);                          // FID taken
    EXPECT_EQ(sw(t.send("80E03F02 12 38 0100 F0F0 FF FFFF 544553542E5055525345")), 0x6A89u);  // name taken
    // A DF whose create and erase rights need the PIN.
    ASSERT_EQ(sw(t.send("80E03F03 0B 38 0100 F1F1 FF FFFF 414243")), 0x9000u);
    EXPECT_EQ(sw(t.send("80E00000 07 3F 0040 01F0 FFFF")), 0x6982u);
    EXPECT_EQ(sw(t.send("800E000000")), 0x6982u);
    // Erasing the application DF leaves it empty.
    selectApplication();
    ASSERT_EQ(sw(t.send("800E000000")), 0x9000u);
    EXPECT_EQ(sw(t.send("00A4000002 0015")), 0x6A82u);
    EXPECT_EQ(sw(t.send("0020000003123456")), 0x6A88u);
}

TEST_F(CpuCard, LineProtectionMacAndEncipherment)
{
    const Bytes data = hex("0102030405");
    EXPECT_EQ(sw(t.command(0x00, 0xD6, 0x95, 0x00, data)), 0x6987u);  // 0015 wants a MAC
    EXPECT_EQ(sw(t.secured(0x00, 0xD6, 0x95, 0x00, data, keys.load, false)), 0x6988u);
    EXPECT_EQ(sw(t.send("04D6950009 0102030405 00000000")), 0x6984u);  // no challenge
    ASSERT_EQ(sw(t.secured(0x00, 0xD6, 0x95, 0x00, data, keys.maintenance, false)), 0x9000u);
    EXPECT_EQ(t.send("00B0950005"), join({data, hex("9000")}));
    ASSERT_EQ(sw(t.secured(0x00, 0xD6, 0x95, 0x00, data, keys.maintenance, false, std::nullopt, 4)), 0x9000u);

    // 0016: enciphered writes; reads need a MAC and come back enciphered and MACed.
    EXPECT_EQ(sw(t.command(0x00, 0xB0, 0x96, 0x00, {}, 0x04)), 0x6987u);
    ASSERT_EQ(sw(t.secured(0x00, 0xD6, 0x96, 0x02, hex("A1A2A3A4"), keys.maintenance, true)), 0x9000u);
    const Bytes read = t.secured(0x00, 0xB0, 0x96, 0x00, {}, keys.maintenance, false, 0x08);
    ASSERT_EQ(sw(read), 0x9000u);
    const Bytes protectedData = body(read);
    ASSERT_EQ(protectedData.size(), 20u);  // LD, 8 bytes and padding enciphered; the MAC
    const Bytes cryptogram(protectedData.begin(), protectedData.begin() + 16);
    EXPECT_EQ(Bytes(protectedData.begin() + 16, protectedData.end()),
              mac(keys.maintenance, t.lastChallenge(), cryptogram));
    EXPECT_EQ(ecbDecrypt(keys.maintenance, cryptogram), hex("08 0000A1A2A3A40000 80000000000000"));
    // Commands that know no line protection refuse it.
    EXPECT_EQ(sw(t.send("04A4000002 3F00")), 0x6882u);
}

TEST_F(CpuCard, PinTriesBlockingReloadUnblockAndChange)
{
    EXPECT_EQ(t.send("0020000003 111111"), hex("63C2"));
    EXPECT_EQ(t.send("0020000000"), hex("63C2"));  // no data: the tries left
    EXPECT_EQ(t.send("0020000003 111111"), hex("63C1"));
    verifyPin();  // a good PIN restores the tries
    EXPECT_EQ(card.pinTriesLeft(kDf, 0), 3u);
    for (const char* answer : {"63C2", "63C1", "63C0", "6983"})
        EXPECT_EQ(t.send("0020000003 111111"), hex(answer));
    EXPECT_EQ(t.send("0020000003 123456"), hex("6983"));
    // PIN UNBLOCK: the PIN enciphered and MACed with the unblock key.
    EXPECT_EQ(sw(t.secured(0x80, 0x24, 0x00, 0x00, hex("654321"), keys.unblock, true)), 0x6A80u);
    EXPECT_EQ(sw(t.secured(0x80, 0x24, 0x00, 0x00, hex("123456"), keys.maintenance, true)), 0x6988u);
    EXPECT_EQ(sw(t.command(0x80, 0x24, 0x00, 0x00, hex("123456"))), 0x6987u);
    EXPECT_EQ(sw(t.secured(0x80, 0x24, 0x01, 0x00, hex("123456"), keys.unblock, true)), 0x6A86u);
    ASSERT_EQ(sw(t.secured(0x80, 0x24, 0x00, 0x00, hex("123456"), keys.unblock, true)), 0x9000u);
    verifyPin();
    // CHANGE PIN: old FF new.
    EXPECT_EQ(t.send("805E0100 06 111111 FF 2468"), hex("63C2"));
    ASSERT_EQ(sw(t.send("805E0100 06 123456 FF 2468")), 0x9000u);
    EXPECT_EQ(sw(t.send("0020000002 2468")), 0x9000u);
    // RELOAD PIN: the new PIN MACed with the reload key folded to single DES.
    const Bytes pin = hex("975310");
    EXPECT_EQ(sw(t.command(0x80, 0x5E, 0x00, 0x00, join({pin, mac(keys.reload, {}, pin)}))), 0x9302u);
    for (int i = 0; i < 3; ++i)
        t.send("0020000002 1111");
    ASSERT_EQ(sw(t.command(0x80, 0x5E, 0x00, 0x00, join({pin, mac(fold(keys.reload), {}, pin)}))), 0x9000u);
    EXPECT_EQ(sw(t.send("0020000003 975310")), 0x9000u);
}

TEST_F(CpuCard, InternalAuthenticateEnciphersWithItsKey)
{
    const Bytes data = hex("0011223344556677");
    EXPECT_EQ(t.command(0x00, 0x88, 0x00, 0x00, data), join({ecb(keys.internal, data), hex("9000")}));
    EXPECT_EQ(sw(t.command(0x00, 0x88, 0x00, 0x05, data)), 0x6A88u);
    EXPECT_EQ(sw(t.command(0x00, 0x88, 0x00, 0x00, hex("0011"))), 0x6700u);
}

TEST_F(CpuCard, WriteKeyReplacesUnderTheKeysProtection)
{
    // Add an external key whose replacement needs MAC and encipherment (type 39 | C0).
    ASSERT_EQ(sw(t.send("80D40105 15 F9F0F00233 00000000000000000000000000000000")), 0x9000u);
    EXPECT_EQ(sw(t.send("80D40105 15 F9F0F00233 00000000000000000000000000000000")), 0x6A89u);
    const Bytes fresh = hex("F9F0F00233 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_EQ(sw(t.command(0x80, 0xD4, 0x39, 0x05, fresh)), 0x6987u);
    EXPECT_EQ(sw(t.secured(0x80, 0xD4, 0x39, 0x05, fresh, keys.maintenance, false)), 0x6988u);  // not enciphered
    ASSERT_EQ(sw(t.secured(0x80, 0xD4, 0x39, 0x05, fresh, keys.maintenance, true)), 0x9000u);
    t.challenge();
    const Bytes key(fresh.begin() + 5, fresh.end());
    EXPECT_EQ(sw(t.command(0x00, 0x82, 0x00, 0x05, ecb(key, t.lastChallenge()))), 0x9000u);
    EXPECT_EQ(sw(t.send("80D43A09 0A 3AF0F00133 1234567890")), 0x6A88u);
    EXPECT_EQ(sw(t.send("80D40109 0C 3AF0F00133 12345678901234")), 0x6A80u);  // a PIN has 2..6 bytes
}

TEST_F(CpuCard, ApplicationAndCardBlocking)
{
    EXPECT_EQ(sw(t.command(0x84, 0x1E, 0x00, 0x00, {})), 0x6987u);
    EXPECT_EQ(sw(t.secured(0x80, 0x1E, 0x00, 0x00, {}, keys.load, false)), 0x6988u);
    ASSERT_EQ(sw(t.secured(0x80, 0x1E, 0x00, 0x00, {}, keys.maintenance, false)), 0x9000u);
    EXPECT_EQ(sw(t.send("805C000204")), 0x6A81u);
    const Bytes select = t.send(join({hex("00A40400"), Bytes{static_cast<std::uint8_t>(kAid.size())}, kAid}));
    EXPECT_EQ(select, join({hex("6F0C 840A"), kAid, hex("6A81")}));  // FCI, then the block
    ASSERT_EQ(sw(t.secured(0x80, 0x18, 0x00, 0x00, {}, keys.maintenance, false)), 0x9000u);
    EXPECT_EQ(sw(t.send("805C000204")), 0x9000u);

    ASSERT_EQ(sw(t.secured(0x80, 0x1E, 0x00, 0x01, {}, keys.maintenance, false)), 0x9000u);
    EXPECT_EQ(sw(t.send("805C000204")), 0x9303u);
    EXPECT_EQ(sw(t.send("00A4000002 3F00")), 0x9000u);
    EXPECT_EQ(t.send(join({hex("00A40400"), Bytes{static_cast<std::uint8_t>(kAid.size())}, kAid})), hex("9303"));
}

TEST_F(CpuCard, CardBlockIsForGood)
{
    ASSERT_EQ(sw(t.secured(0x80, 0x16, 0x00, 0x00, {}, keys.maintenance, false)), 0x9000u);
    EXPECT_TRUE(card.cardBlocked());
    card.reset();
    EXPECT_EQ(t.send("00A4000002 3F01"), hex("6A81"));  // no FCI
    EXPECT_EQ(t.send("0084000008"), hex("6A81"));
}

}  // namespace
