// ISO 14443-4 through a PC/SC reader: the card layer activates the CPU card of the PC/SC test bed and
// carries its APDUs through SCardTransmit. Run by tests/pcsc/run_with_bed.py, which puts the CPU card on
// slot 0 and a Mifare Classic 1K on slot 1 and names both readers in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "card/rf_iso14443a.hpp"
#include "codec/buffer.hpp"
#include "reader/driver/rf_reader.hpp"

namespace {

std::string readerName(const char* variable)
{
    const char* name = std::getenv(variable);
    return name != nullptr ? name : "";
}

class PcscIso14443_4 : public ::testing::Test {
protected:
    // Opens the reader whose name the variable holds.
    bool open(const char* variable)
    {
        const std::string name = readerName(variable);
        if (name.empty())
            return false;
        reader = std::make_shared<RfReader>();
        reader->createDriver(7);
        reader->setPort(7, name);
        if (!reader->openWithProbe(true))
            return false;
        iso = std::make_unique<RfIso14443A>(reader);
        return true;
    }

    // The answer to one APDU, status word included, as hex; empty when the exchange fails.
    std::string send(const std::vector<std::uint8_t>& apdu)
    {
        Dovrel::StdBuf response;
        if (!iso->transmit(apdu.data(), static_cast<std::uint16_t>(apdu.size()), response))
            return "";
        std::string text;
        static const char* digits = "0123456789ABCDEF";
        for (std::uint32_t n = 0; n < response.size(); ++n) {
            text += digits[response.at(n) >> 4];
            text += digits[response.at(n) & 0x0F];
        }
        return text;
    }

    std::shared_ptr<RfReader> reader;
    std::unique_ptr<RfIso14443A> iso;
};

TEST_F(PcscIso14443_4, SelectPinAndPurseBalanceThroughTheCardLayer)
{
    ASSERT_TRUE(open("PCSC_BED_READER_0"));
    Iso14443ACard card;
    Dovrel::StdBuf ats;
    ASSERT_TRUE(iso->activate(card, true, ats));
    ASSERT_EQ(card.uidLen, 4u);
    EXPECT_EQ(card.uid[0], 0x5A);
    EXPECT_EQ(card.sak, 0x20);
    // The ATS rebuilt from the historical bytes the reader passes on: TL, T0, then those bytes.
    const std::vector<std::uint8_t> expectedAts{0x07, 0x08, 0x80, 0x73, 0xC8, 0x21, 0x10};
    EXPECT_EQ(std::vector<std::uint8_t>(ats.data(), ats.data() + ats.size()), expectedAts);

    EXPECT_EQ(send({0x00, 0xA4, 0x04, 0x0C, 0x07, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), "9000");
    // The protected file needs the PIN; a wrong PIN counts down, the right one opens it.
    EXPECT_EQ(send({0x00, 0xB0, 0x96, 0x00, 0x10}), "6982");
    EXPECT_EQ(send({0x00, 0x20, 0x00, 0x00, 0x03, 0x99, 0x99, 0x99}), "63C2");
    EXPECT_EQ(send({0x00, 0x20, 0x00, 0x00, 0x03, 0x12, 0x34, 0x56}), "9000");
    EXPECT_EQ(send({0x00, 0xB0, 0x96, 0x00, 0x10}).size(), 2u * 16 + 4);
    EXPECT_EQ(send({0x80, 0x5C, 0x00, 0x02, 0x04}), "000030399000");

    // Deselected and activated again, the card starts afresh: back in the MF, the PIN forgotten.
    iso->deselect();
    ASSERT_TRUE(iso->activate(card, true, ats));
    EXPECT_EQ(send({0x80, 0x5C, 0x00, 0x02, 0x04}), "6985");
    EXPECT_EQ(send({0x00, 0xA4, 0x04, 0x0C, 0x07, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), "9000");
    EXPECT_EQ(send({0x00, 0xB0, 0x96, 0x00, 0x10}), "6982");

    // A storage card has no ISO 14443-4 to open.
    ASSERT_TRUE(open("PCSC_BED_READER_1"));
    EXPECT_FALSE(iso->activate(card, true, ats));
    EXPECT_TRUE(iso->activate(card, false, ats));
    EXPECT_EQ(card.sak, 0x08);
}

}  // namespace
