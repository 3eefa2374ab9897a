// Mifare Classic and page tags on the RL8000: the library's Mifare Classic calls on the tag connected for
// them, what each result means, and the card contexts above them (authentication cache, no re-activation
// between sectors, re-selection after a failure, page READ and WRITE, no tag-specific commands).
#include <algorithm>
#include <array>

#include "card/mifare_classic.hpp"
#include "card/page_tag_type_a.hpp"
#include "card/rf_iso14443a.hpp"
#include "card/rf_mifare_classic.hpp"
#include "card/rf_page_tag_type_a.hpp"
#include "tests/unit/card/rfid_fixture.hpp"

namespace {

using rfid_test::bytes;
using rfid_test::hexOf;

const Dovrel::MifareKey kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Dovrel::MifareKey kWrongKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
const Dovrel::MifareKey kKey33{0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

const std::string kBlock4(32, '4');
const std::string kBlock5 = "00112233445566778899AABBCCDDEEFF";

constexpr const char* kMemoryCards = R"({"cards":[
  {"type":"mifare1k","uid":"01020304","blocks":[{"block":4,"data":"44444444444444444444444444444444"}]},
  {"type":"mifare4k","uid":"5A5B5C5D","present":false,"sectors":[{"sector":33,"keyA":"334455667788"}],
   "blocks":[{"block":144,"data":"90909090909090909090909090909090"}]},
  {"type":"ntag215","uid":"04A1B2C3D4E5F6","present":false,"password":"11223344","pack":"8081",
   "pages":[{"page":4,"data":"0303D00000FE0000"}]}]})";

class MemoryCardsOnRl8000 : public rfid_test::OnRl8000 {
protected:
    void open()
    {
        OnRl8000::open(kMemoryCards);
        iso = std::make_shared<RfIso14443A>(reader);
        mifare = std::make_unique<Dovrel::MifareClassic>(std::make_shared<RfMifareClassic>(iso, reader));
        pages = std::make_unique<Dovrel::PageTagTypeA>(std::make_shared<RfPageTagTypeA>(iso, reader));
    }

    // Only this card in the field.
    void only(int card)
    {
        for (int n = 0; n < 3; ++n)
            control((n == card ? "place " : "remove ") + std::to_string(n));
        clearCalls();
    }

    Dovrel::IMifareCommands& family() { return *reader->family()->mifare(); }

    // The calls of one name since the last clear, without their results.
    std::vector<std::string> callsOf(const std::string& name) const
    {
        std::vector<std::string> named;
        for (const std::string& line : calls()) {
            if (line.starts_with(name + " "))
                named.push_back(line.substr(0, line.rfind(" -> ")));
        }
        return named;
    }

    std::shared_ptr<RfIso14443A> iso;
    std::unique_ptr<Dovrel::MifareClassic> mifare;
    std::unique_ptr<Dovrel::PageTagTypeA> pages;
};

TEST_F(MemoryCardsOnRl8000, BlockCallsGoToTheTagConnectedForMifareClassic)
{
    open();
    only(0);
    const rfid_test::Bytes uid = bytes("01020304");
    Dovrel::StdBuf ats;
    ASSERT_TRUE(iso->select(uid.data(), 4, false, ats));
    clearCalls();

    std::array<std::uint8_t, 16> out{};
    ASSERT_TRUE(family().authenticate(4, 0, kTransportKey, nullptr));
    ASSERT_TRUE(family().readBlock(4, out));
    EXPECT_EQ(hexOf(out.data(), out.size()), kBlock4);
    const rfid_test::Bytes data = bytes(kBlock5);
    ASSERT_TRUE(family().writeBlock(5, std::span<const std::uint8_t, 16>(data.data(), 16)));
    ASSERT_TRUE(family().readBlock(5, out));
    EXPECT_EQ(hexOf(out.data(), out.size()), kBlock5);
    // Another sector under the running authentication: `held` asks for no re-activation here.
    const Dovrel::LevelBytes held{0x01, 0x02, 0x03, 0x04};
    ASSERT_TRUE(family().authenticate(8, 0, kTransportKey, &held));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{
                  "MFCL_Authenticate block=4 keyType=0 -> 0", "MFCL_ReadBlock block=4 data=" + kBlock4 + " -> 0",
                  "MFCL_WriteBlock block=5 data=" + kBlock5 + " -> 0",
                  "MFCL_ReadBlock block=5 data=" + kBlock5 + " -> 0", "MFCL_Authenticate block=8 keyType=0 -> 0"}));

    // A wrong key fails, and the card hears nothing more until it is connected again; a failed read
    // leaves the output alone.
    EXPECT_FALSE(family().authenticate(12, 0, kWrongKey, nullptr));
    out.fill(0xEE);
    EXPECT_FALSE(family().readBlock(8, out));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    ASSERT_TRUE(iso->select(uid.data(), 4, false, ats));
    // Key B of the transport setting is readable: the card takes it, then refuses every block access.
    ASSERT_TRUE(family().authenticate(12, 1, kTransportKey, nullptr));
    EXPECT_FALSE(family().readBlock(12, out));

    // Without a connected tag every call fails.
    iso->deselect();
    EXPECT_FALSE(family().authenticate(4, 0, kTransportKey, nullptr));
    EXPECT_FALSE(family().readBlock(4, out));
    EXPECT_FALSE(family().writeBlock(5, std::span<const std::uint8_t, 16>(data.data(), 16)));
}

TEST_F(MemoryCardsOnRl8000, SectorsAuthenticateOnceEachWithoutReactivation)
{
    open();
    only(0);
    Iso14443ACard card;
    ASSERT_TRUE(mifare->findCard(card));
    // The library's inventory reports UIDs only.
    EXPECT_EQ(hexOf(card.uid.data(), card.uidLen), "01020304");
    EXPECT_EQ(card.atqa, 0);
    EXPECT_EQ(card.sak, 0);
    EXPECT_EQ(callsOf("MFCL_Connect"), std::vector<std::string>{"MFCL_Connect uid=01020304"});
    clearCalls();

    std::array<std::uint8_t, 64> out{};
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 2, false, false), 32);
    ASSERT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 2, 1, false, false), 16);
    ASSERT_EQ(mifare->readBlocks(false, 2, kTransportKey, out, 0, 1, false, false), 16);
    EXPECT_EQ(callsOf("MFCL_Authenticate"),
              (std::vector<std::string>{"MFCL_Authenticate block=4 keyType=0", "MFCL_Authenticate block=8 keyType=0"}));
    // A write to a sector's first block forgets the sector authenticated: the next read authenticates
    // again, still on the same connection.
    std::array<std::uint8_t, 16> data{};
    data.fill(0x5A);
    ASSERT_EQ(mifare->writeBlocks(false, 2, kTransportKey, data, 0, 1, false), 16);
    ASSERT_EQ(mifare->readBlocks(false, 2, kTransportKey, out, 0, 1, false, false), 16);
    EXPECT_EQ(hexOf(out.data(), 16), "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");
    EXPECT_EQ(callsOf("MFCL_Authenticate").size(), 3u);
    EXPECT_TRUE(callsOf("MFCL_Connect").empty());
    EXPECT_TRUE(callsOf("RDR_TagDisconnect").empty());
}

TEST_F(MemoryCardsOnRl8000, AWrongKeyNeedsAReselectThatConnectsTheCardAgain)
{
    open();
    only(0);
    Iso14443ACard card;
    ASSERT_TRUE(mifare->findCard(card));
    std::array<std::uint8_t, 64> out{};
    EXPECT_EQ(mifare->readBlocks(false, 1, kWrongKey, out, 0, 0, false, false), Dovrel::mifare_result::kAuthentication);
    EXPECT_EQ(mifare->readBlocks(false, 1, kTransportKey, out, 0, 0, false, false), Dovrel::mifare_result::kReselect);
    clearCalls();
    ASSERT_EQ(mifare->readBlocks(true, 1, kTransportKey, out, 0, 0, false, false), 64);
    EXPECT_EQ(hexOf(out.data(), 16), kBlock4);
    EXPECT_EQ(callsOf("MFCL_Connect"), std::vector<std::string>{"MFCL_Connect uid=01020304"});
    EXPECT_EQ(callsOf("RDR_TagDisconnect").size(), 1u);

    // The card taken away: the re-selection fails.
    EXPECT_EQ(mifare->readBlocks(false, 1, kWrongKey, out, 0, 0, false, false), Dovrel::mifare_result::kAuthentication);
    control("remove 0");
    EXPECT_EQ(mifare->readBlocks(true, 1, kTransportKey, out, 0, 0, false, false), Dovrel::mifare_result::kReselect);
}

TEST_F(MemoryCardsOnRl8000, Sector33OfA4kCardNamesBlock144AndItsTrailer159)
{
    open();
    only(1);
    Iso14443ACard card;
    ASSERT_TRUE(mifare->findCard(card));
    std::array<std::uint8_t, 16> out{};
    ASSERT_EQ(mifare->readBlocks(false, 33, kKey33, out, 0, 1, false, false), 16);
    EXPECT_EQ(hexOf(out.data(), out.size()), "90909090909090909090909090909090");
    mifare->setGuards(true, true);
    std::array<std::uint8_t, 16> trailer{};
    trailer.fill(0xFF);
    const std::array<std::uint8_t, 4> access{0x7F, 0x07, 0x88, 0x69};
    std::copy(access.begin(), access.end(), trailer.begin() + 6);
    clearCalls();
    EXPECT_EQ(mifare->writeTrailer(33, kKey33, kKey33, trailer), 1);
    const auto written = callsOf("MFCL_WriteBlock");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("MFCL_WriteBlock block=159 data=FFFFFFFFFFFF7F078869")) << written[0];
    EXPECT_EQ(callsOf("MFCL_Authenticate").back(), "MFCL_Authenticate block=144 keyType=0");
}

TEST_F(MemoryCardsOnRl8000, PageTagsHaveReadAndWriteAndNoTagCommands)
{
    open();
    only(2);
    Iso14443ACard card;
    ASSERT_TRUE(pages->findCard(card));
    EXPECT_EQ(hexOf(card.uid.data(), card.uidLen), "04A1B2C3D4E5F6");
    // The library connects a longer UID by its first four bytes.
    EXPECT_EQ(callsOf("MFCL_Connect"), std::vector<std::string>{"MFCL_Connect uid=04A1B2C3"});
    clearCalls();

    Dovrel::StdBuf out;
    ASSERT_EQ(pages->readPages(false, 4, 5, out), 20);
    EXPECT_EQ(hexOf(out), "0303D00000FE0000" + std::string(24, '0'));
    const rfid_test::Bytes data = bytes("0102030405060708");
    ASSERT_EQ(pages->writePages(false, 10, 2, data), 8);
    ASSERT_EQ(pages->readPages(false, 10, 3, out), 12);
    EXPECT_EQ(hexOf(out), "010203040506070800000000");
    EXPECT_EQ(callsOf("MFCL_ReadBlock").size(), 3u);
    EXPECT_EQ(callsOf("MFCL_ReadBlock")[1], "MFCL_ReadBlock block=8 data=" + std::string(32, '0'));
    EXPECT_EQ(callsOf("MFCL_WriteBlock"),
              (std::vector<std::string>{"MFCL_WriteBlock block=10 data=01020304" + std::string(24, '0'),
                                        "MFCL_WriteBlock block=11 data=05060708" + std::string(24, '0')}));

    // The tag-specific commands answer false without a library call of their own; each failure has the
    // next one select the tag again first.
    clearCalls();
    const std::array<std::uint8_t, 4> password{0x11, 0x22, 0x33, 0x44};
    std::uint16_t pack = 0xFFFF;
    Dovrel::PageTagVersion version{};
    std::uint32_t counter = 0;
    EXPECT_EQ(pages->fastRead(false, 0, 4, out), Dovrel::page_tag_result::kFailed);
    EXPECT_FALSE(pages->pwdAuth(password, pack));
    EXPECT_EQ(pack, 0xFFFF);
    EXPECT_FALSE(pages->getVersion(version));
    EXPECT_FALSE(pages->readCounter(counter));
    EXPECT_FALSE(pages->readSignature(out));
    for (const std::string& line : calls())
        EXPECT_TRUE(line.starts_with("RDR_TagDisconnect ") || line.starts_with("MFCL_Connect ")) << line;

    // Page 0 is read-only: nothing written, and the tag must be selected again.
    ASSERT_EQ(pages->readPages(true, 4, 1, out), 4);
    const rfid_test::Bytes zeros(4, 0);
    EXPECT_EQ(pages->writePages(false, 0, 1, zeros), 0);
    EXPECT_EQ(pages->readPages(false, 4, 1, out), Dovrel::page_tag_result::kReselect);
    ASSERT_EQ(pages->readPages(true, 4, 1, out), 4);
    EXPECT_EQ(hexOf(out), "0303D000");
}

}  // namespace
