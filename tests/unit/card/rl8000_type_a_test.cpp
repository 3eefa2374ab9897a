// ISO 14443-A on the RL8000: the card search is the library's inventory, cards are connected by their
// UID (with ISO 14443-4, or for Mifare Classic), and APDUs go through its ISO 14443-4 transceive.
#include <algorithm>

#include "card/rf_iso14443a.hpp"
#include "tests/unit/card/rfid_fixture.hpp"

namespace {

using rfid_test::bytes;
using rfid_test::hexOf;
using rfid_test::OnRl8000;

constexpr const char* kCards = R"({"cards":[
  {"type":"mifare1k","uid":"01020304"},
  {"type":"ntag215","uid":"04A1B2C3D4E5F6"},
  {"type":"cpu","uid":"11223344","present":false}]})";

std::string uidOf(const Iso14443ACard& card)
{
    return hexOf(card.uid.data(), card.uidLen);
}

TEST_F(OnRl8000, FindCardsIsOneInventoryOfEveryCard)
{
    open(kCards);
    RfIso14443A typeA(reader);
    std::vector<Iso14443ACard> cards;
    ASSERT_EQ(typeA.findCards(cards, 0), 2);
    std::vector<std::string> uids{uidOf(cards[0]), uidOf(cards[1])};
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"01020304", "04A1B2C3D4E5F6"}));
    for (const Iso14443ACard& card : cards) {
        EXPECT_EQ(card.atqa, 0);
        EXPECT_EQ(card.sak, 0);
    }
    // The inventory halted them; the next one finds them again.
    EXPECT_EQ(calls(), (std::vector<std::string>{"RDR_TagInventory type=1 iso14443a tags=2 -> 0"}));
    cards.clear();
    EXPECT_EQ(typeA.findCards(cards, 1), 1);
    EXPECT_EQ(cards.size(), 1u);

    control("remove 0");
    control("remove 1");
    cards.clear();
    EXPECT_EQ(typeA.findCards(cards, 0), 0);
}

TEST_F(OnRl8000, ActivationConnectsTheFirstCardForMifareOrWithIso14443_4)
{
    open(kCards);
    control("remove 1");
    RfIso14443A typeA(reader);
    Iso14443ACard card;
    Dovrel::StdBuf ats;
    ASSERT_TRUE(typeA.activate(card, false, ats));
    EXPECT_EQ(uidOf(card), "01020304");
    EXPECT_EQ(calls().back(), "MFCL_Connect uid=01020304 -> 0");
    // A Mifare Classic card tells only its ATQA and SAK: no ISO 14443-4.
    EXPECT_FALSE(typeA.activate(card, true, ats));

    control("remove 0");
    control("place 2");
    clearCalls();
    ASSERT_TRUE(typeA.activate(card, true, ats));
    EXPECT_EQ(typeA.active(), 1);
    // Five zero bytes, then the connected tag's information: ATQA, SAK and the card's ATS.
    EXPECT_EQ(hexOf(ats), "00000000000800200578807002");
    // The held Mifare tag went before the new connect.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"RDR_TagInventory type=1 iso14443a tags=1 -> 0", "RDR_TagDisconnect -> 0",
                                        "ISO14443A_Connect uid=11223344 -> 0", "RDR_GetConnectedTagInfo -> 0"}));
}

TEST_F(OnRl8000, ApdusTravelToTheCpuCardSelectedByUid)
{
    open(kCards);
    control("place 2");
    RfIso14443A typeA(reader);
    const rfid_test::Bytes uid = bytes("11223344");
    Dovrel::StdBuf ats;
    ASSERT_TRUE(typeA.select(uid.data(), 4, true, ats));
    EXPECT_EQ(typeA.active(), 1);

    const rfid_test::Bytes selectMf = bytes("00A40000023F00");
    Dovrel::StdBuf response;
    ASSERT_TRUE(typeA.transmit(selectMf.data(), static_cast<std::uint16_t>(selectMf.size()), response));
    ASSERT_GE(response.size(), 2u);
    EXPECT_EQ(hexOf(response.data() + response.size() - 2, 2), "9000");

    clearCalls();
    typeA.deselect();
    EXPECT_EQ(typeA.active(), 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"RDR_TagDisconnect -> 0"});
    // Without a connected tag, an exchange fails and leaves no answer behind.
    response.assign("stale", 5);
    EXPECT_FALSE(typeA.transmit(selectMf.data(), static_cast<std::uint16_t>(selectMf.size()), response));
    EXPECT_TRUE(response.empty());

    // Selected for Mifare Classic commands by its first four UID bytes.
    clearCalls();
    const rfid_test::Bytes mifare = bytes("01020304");
    EXPECT_TRUE(typeA.select(mifare.data(), 4, false, ats));
    EXPECT_EQ(calls(), std::vector<std::string>{"MFCL_Connect uid=01020304 -> 0"});
}

}  // namespace
