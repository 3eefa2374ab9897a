// Type-A page tags through the tag context on every family: READ in steps of four pages, one WRITE per
// page, the TD family's tag commands (and their absence elsewhere), and a tag leaving in mid-write.
#include <algorithm>
#include <array>

#include "memory_card_fixture.hpp"

namespace {

using namespace memory_card_test;
using type_a_test::card;
using type_a_test::kUid7;

// The last value serves both the PV and the KS reader.
std::uint8_t readCommand(std::uint8_t type)
{
    return type == sim::kLxHid ? 0x61 : type == sim::kTdCh9326 ? 0x4B : 0x18;
}

// The page a READ or WRITE names.
std::uint8_t pageOf(std::uint8_t type, const SentFrame& frame)
{
    // The LX frame has the page in its prefix parameter and the others in the first data byte.
    // at() throws on a frame without data, which fails the test instead of reading past the end.
    return type == sim::kLxHid ? frame.parameter : frame.data.at(0);
}

// Five pages from page 8 take two READs: the first brings pages 8 to 11, the second starts at page
// 12 and only its first page is kept, which makes 20 bytes.
TEST_F(MemoryCardsOnUsb, ReadsGoInStepsOfFourPagesAndKeepOnlyWhatWasAsked)
{
    for (std::uint8_t type : kUsbTypes) {
        SCOPED_TRACE(int(type));
        auto profile = card(sim::CardKind::ntag215, kUid7);
        profile.ntag.pages = {{8, Bytes{0x80, 0x81, 0x82, 0x83, 0x90, 0x91, 0x92, 0x93, 0xA0, 0xA1,
                                        0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3, 0xC0, 0xC1, 0xC2, 0xC3}}};
        open(type, {profile});
        Iso14443ACard found;
        ASSERT_TRUE(pages->findCard(found));
        // Drops the frames of findCard, so that the count below covers the READs alone.
        sim::clearLogs(type);
        Dovrel::StdBuf out;
        ASSERT_EQ(pages->readPages(false, 8, 5, out), 20);
        EXPECT_EQ(type_a_test::bytesOf(out), profile.ntag.pages[0].data);
        const auto sent = framesSent(type);
        ASSERT_EQ(sent.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(sent[i].command, readCommand(type));
            EXPECT_EQ(pageOf(type, sent[i]), 8 + 4 * i);
        }
    }
}

TEST_F(MemoryCardsOnUsb, AWriteSendsEachPageWithTwelveZeroBytes)
{
    open(sim::kTdCh9326, {card(sim::CardKind::ntag213, kUid7)});
    Iso14443ACard found;
    ASSERT_TRUE(pages->findCard(found));
    sim::clearLogs(sim::kTdCh9326);
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(pages->writePages(false, 6, 2, data), 8);
    const auto sent = framesSent(sim::kTdCh9326);
    ASSERT_EQ(sent.size(), 2u);
    Bytes first{6, 1, 2, 3, 4};
    // 17 bytes are the page number, the 4 bytes of the page and 12 zeros, filling up the 16 data
    // bytes that the WRITE command carries.
    first.resize(17, 0);
    EXPECT_EQ(sent[0].command, 0x4C);
    EXPECT_EQ(sent[0].data, first);
    EXPECT_EQ(page(7), (sim::NtagCard::Page{5, 6, 7, 8}));
}

// Every result is compared with td, so the same calls check success on the TD reader and refusal
// on the others, where no frame may leave at all.
TEST_F(MemoryCardsOnUsb, TagCommandsGoOnlyToTheTdFamily)
{
    for (std::uint8_t type : kUsbTypes) {
        SCOPED_TRACE(int(type));
        auto profile = card(sim::CardKind::ntag216, kUid7);
        profile.ntag.password = {0x11, 0x22, 0x33, 0x44};
        profile.ntag.pack = {0x80, 0x81};
        profile.ntag.counter = 0x030201;
        open(type, {profile});
        Iso14443ACard found;
        ASSERT_TRUE(pages->findCard(found));
        sim::clearLogs(type);
        const bool td = type == sim::kTdCh9326;
        std::uint16_t pack = 0xFFFF;
        EXPECT_EQ(pageReader->pwdAuth(std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}, pack), td);
        Dovrel::PageTagVersion version{};
        EXPECT_EQ(pageReader->getVersion(version), td);
        std::uint32_t counter = 0;
        EXPECT_EQ(pageReader->readCounter(counter), td);
        Dovrel::StdBuf out;
        EXPECT_EQ(pageReader->readSignature(out), td);
        // The arguments are first page and page count, whereas the frame carries first and last
        // page: 0 and 2 become 0 and 1. The result replaces what readSignature left in out, as the
        // check for exactly 8 bytes below shows.
        EXPECT_EQ(pageReader->fastRead(0, 2, out), td);
        if (!td) {
            EXPECT_TRUE(framesSent(type).empty());
            continue;
        }
        EXPECT_EQ(pack, 0x8180);  // the first PACK byte in the low half
        EXPECT_EQ(version, (Dovrel::PageTagVersion{0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x13, 0x03}));
        EXPECT_EQ(counter, 0x030201u);
        // Pages 0 and 1 hold the UID with a check byte after its third byte: 88 ^ 04 ^ A1 ^ B2 =
        // 9F.
        EXPECT_EQ(type_a_test::bytesOf(out), (Bytes{0x04, 0xA1, 0xB2, 0x9F, 0xC3, 0xD4, 0xE5, 0xF6}));
        const auto sent = framesSent(type);
        EXPECT_EQ(commandsOf(sent), (Bytes{0x8A, 0x87, 0x89, 0x8B, 0x88}));
        EXPECT_EQ(sent[0].data, (Bytes{0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(sent[4].data, (Bytes{0, 1}));
    }
}

TEST_F(MemoryCardsOnUsb, ATagTakenAwayInMidWriteGivesThePagesWritten)
{
    for (bool reSelect : {false, true}) {
        SCOPED_TRACE(reSelect);
        open(sim::kLxHid, {card(sim::CardKind::ntag213, kUid7)});
        Iso14443ACard found;
        ASSERT_TRUE(pages->findCard(found));
        // Each page is a two-part WRITE: the tag goes after the first part of the third page.
        ASSERT_TRUE(sim::field(sim::kLxHid)->removeAfter(0, 5));
        const Bytes data(16, 0x77);
        // Two finished pages give 8 bytes. With reSelect the context tries to win the tag back,
        // which fails as it is gone, and the call reports kReselect instead of the count.
        EXPECT_EQ(pages->writePages(reSelect, 4, 4, data), reSelect ? Dovrel::page_tag_result::kReselect : 8);
        EXPECT_TRUE(pages->needReselect());
        EXPECT_EQ(page(5), (sim::NtagCard::Page{0x77, 0x77, 0x77, 0x77}));
        // The data of page 6 never reached the tag, so its old content stays.
        EXPECT_NE(page(6), (sim::NtagCard::Page{0x77, 0x77, 0x77, 0x77}));
        Dovrel::StdBuf out;
        // The loss is remembered: a later read without reSelect is turned down too.
        EXPECT_EQ(pages->readPages(false, 4, 1, out), Dovrel::page_tag_result::kReselect);
    }
}

}  // namespace
