// Scenario fields that preset memory cards: they reach the card models, and bad ones are refused with
// the field named.
#include <gtest/gtest.h>

#include <string>

#include "frames.hpp"
#include "sim/memcards/mifare_classic_card.hpp"
#include "sim/memcards/ntag_card.hpp"

namespace {

using sim::Bytes;

// Checks that preset fields in a JSON scenario end up in the right bytes of the card models, and
// that faulty fields are refused with a telling message. The first test builds a field and uses
// inspect to reach a card by index, cast it to the expected model and compare its blocks or pages
// directly, without a reader. The second feeds a table of single faults to parseScenario and looks
// for a piece of text in the error.
template <typename Card, typename Fn>
void inspect(sim::Field& field, std::size_t index, Fn&& fn)
{
    const bool found = field.withMemoryCard(index, [&](sim::MemoryCard& memory) {
        auto* card = dynamic_cast<Card*>(&memory);
        // ASSERT_NE returns from this lambda alone: on a wrong type fn is skipped, but the calling
        // test carries on.
        ASSERT_NE(card, nullptr);
        fn(*card);
    });
    EXPECT_TRUE(found) << "card " << index;
}

TEST(MemoryPreset, FieldsReachTheCardModels)
{
    auto field = simtest::fieldWith(R"({"cards":[
      {"type":"mifare4k","uid":"01020304",
       "sectors":[{"sector":33,"keyA":"A0A1A2A3A4A5","keyB":"B0B1B2B3B4B5","access":"7F078869"},{"sector":2,"keyB":"000000000001"}],
       "blocks":[{"block":145,"data":"00112233445566778899AABBCCDDEEFF"}]},
      {"type":"ntag216","uid":"04A1B2C3D4E5F6","pages":[{"page":4,"data":"0303D000 00FE0000"},{"page":3,"data":"E1106D0F"}],
       "password":"11223344","pack":"8081","auth0":4,"prot":true,"cfgLock":true,"nfcCounter":true,
       "counterProtected":true,"authlim":5,"counter":300,"staticLock":"F000","dynamicLock":"010203"},
      {"type":"cpu","uid":"11223344"}]})");
    // fieldWith gives null for a refused scenario, so this has to stop the test before the field
    // is dereferenced.
    ASSERT_TRUE(field);
    inspect<sim::MifareClassicCard>(*field, 0, [](const sim::MifareClassicCard& card) {
        // Sectors from 32 on have 16 blocks, so sector 33 spans 144 to 159 (128 + 16 = 144) and
        // its trailer is block 159.
        EXPECT_EQ(card.block(159), (sim::MifareBlock{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x7F, 0x07, 0x88, 0x69, 0xB0,
                                                     0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
        // Block 11 is the trailer of sector 2, where just keyB was given: key A and the access
        // bytes keep their transport values.
        EXPECT_EQ(card.block(11),
                  (sim::MifareBlock{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(card.block(145)[15], 0xFF);
        // The neighbour of the preset block stays zero.
        EXPECT_EQ(card.block(146), sim::MifareBlock{});
    });
    inspect<sim::NtagCard>(*field, 1, [](const sim::NtagCard& tag) {
        EXPECT_EQ(tag.page(3), (sim::NtagCard::Page{0xE1, 0x10, 0x6D, 0x0F}));
        // Eight bytes given for page 4 run on into page 5, and the space inside the hex text is
        // skipped.
        EXPECT_EQ(tag.page(5), (sim::NtagCard::Page{0x00, 0xFE, 0x00, 0x00}));
        // The first byte is the XOR of the last four UID bytes, here 0x04. The static lock F000
        // fills the last two bytes.
        EXPECT_EQ(tag.page(2), (sim::NtagCard::Page{0xC3 ^ 0xD4 ^ 0xE5 ^ 0xF6, 0x48, 0xF0, 0x00}));
        EXPECT_EQ(tag.page(0xE2), (sim::NtagCard::Page{0x01, 0x02, 0x03, 0xBD}));
        // auth0 is the last byte of this page; the other bytes come from no field in the scenario.
        EXPECT_EQ(tag.page(0xE3), (sim::NtagCard::Page{0x04, 0x00, 0x00, 0x04}));
        // prot, cfgLock, nfcCounter and counterProtected each set one bit, and authlim 5 fills the
        // low three, which makes 0xDD.
        EXPECT_EQ(tag.page(0xE4), (sim::NtagCard::Page{0x80 | 0x40 | 0x10 | 0x08 | 5, 0x05, 0x00, 0x00}));
        EXPECT_EQ(tag.page(0xE5), (sim::NtagCard::Page{0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(tag.page(0xE6), (sim::NtagCard::Page{0x80, 0x81, 0x00, 0x00}));
        EXPECT_EQ(tag.counter(), 300u);
    });
    // A cpu card has no memory card model behind it, so the lookup reports false.
    EXPECT_FALSE(field->withMemoryCard(2, [](sim::MemoryCard&) {}));
}

TEST(MemoryPreset, BadFieldsAreRefusedByName)
{
    struct Case {
        std::string card;  // the fields after "type" and "uid"
        const char* type;
        const char* reason;
    };
    // Each row has one fault, so that the expected text can come from that check. Several sit
    // right at a limit: sector 16 is one past a 1K card, 16777216 is one past 24 bits, and page 44
    // is valid but leaves no room for a second page. Sector 39 is valid on a 4K card, so there the
    // five-byte key is what gets refused.
    const Case kCases[] = {
        {R"("sectors":[{"sector":1}])", "ntag213", "`sectors` is only for mifare1k and mifare4k"},
        {R"("password":"11223344")", "mifare1k", "`password` is only for ntag213"},
        {R"("sectors":{})", "mifare1k", "`sectors` must be an array"},
        {R"("sectors":[{"keyA":"A0A1A2A3A4A5"}])", "mifare1k", "with `sector`"},
        {R"("sectors":[{"sector":16}])", "mifare1k", "`sector` must be a number 0..15"},
        {R"("sectors":[{"sector":39,"keyA":"A0A1A2A3A4"}])", "mifare4k", "`keyA` must be 6 hex bytes"},
        {R"("sectors":[{"sector":1,"access":"00000069"}])", "mifare1k", "beside its inverse"},
        {R"("blocks":[{"block":7,"data":"00112233445566778899AABBCCDDEEFF"}])", "mifare1k", "sector trailer"},
        {R"("blocks":[{"block":0,"data":"00112233445566778899AABBCCDDEEFF"}])", "mifare1k", "1..63"},
        {R"("blocks":[{"block":4,"data":"00"}])", "mifare1k", "`data` must be 16 hex bytes"},
        {R"("pages":[{"page":2,"data":"00000000"}])", "ntag213", "`page` must be a number 3..44"},
        {R"("pages":[{"page":44,"data":"0000000000000000"}])", "ntag213", "4 bytes per page"},
        {R"("pages":[{"page":4,"data":"000000"}])", "ntag215", "4 bytes per page"},
        {R"("authlim":8)", "ntag216", "`authlim` must be a number 0..7"},
        {R"("counter":16777216)", "ntag216", "`counter` must be a number 0..16777215"},
        {R"("signature":"0011")", "ntag216", "`signature` must be 32 hex bytes"},
        {R"("prot":1)", "ntag216", "`prot` must be true or false"},
        {R"("pack":"808182")", "ntag216", "`pack` must be 2 hex bytes"},
    };
    for (const auto& c : kCases) {
        // The UID has to suit the card type, seven bytes for NTAG and four for Mifare, or its own
        // error would hide the one under test.
        const std::string uid = std::string(c.type).starts_with("ntag") ? "04A1B2C3D4E5F6" : "01020304";
        const std::string json =
            R"({"cards":[{"type":")" + std::string(c.type) + R"(","uid":")" + uid + R"(",)" + c.card + "}]}";
        std::string error;
        EXPECT_FALSE(sim::parseScenario(json, error)) << json;
        // A part of the message is enough, so its wording around the reason may change.
        EXPECT_NE(error.find(c.reason), std::string::npos) << json << " -> " << error;
    }
    std::string error;
    // Tested apart from the table, because the loop picks a UID of the right length for each type.
    EXPECT_FALSE(sim::parseScenario(R"({"cards":[{"type":"ntag213","uid":"01020304"}]})", error));
    EXPECT_NE(error.find("an NTAG `uid` has 7 bytes"), std::string::npos) << error;
}

}  // namespace
