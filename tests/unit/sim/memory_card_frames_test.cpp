// The memory card commands of each family through whole frames: Mifare authentication, block read and
// write (also READ and WRITE of page tags), the TD family's NTAG commands, and the status a refused or
// unanswered operation gives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "frames.hpp"

namespace {

using namespace simtest;
using sim::Bytes;

// Runs the same memory card operations through several reader families and compares the status and
// data that come back. A Family bundles a reader factory, two senders and the status codes, so one
// test body can loop over families whose frames differ. The path is a JSON scenario, a field, a
// reader, select, then memory or typeA, each ending in a parsed Answer. A refused operation makes
// the card drop out, so the tests call select again before they expect success.
enum class Op { authenticateA, authenticateB, read, write };

// The builders below fill this as an aggregate, so the order of the members matters: the three
// status codes at the end have the same type and could be swapped unnoticed.
struct Family {
    std::string name;
    std::function<std::unique_ptr<sim::FrontEnd>(std::shared_ptr<sim::Field>)> make;
    // One Type-A request (its command byte and data) and the answer.
    std::function<std::optional<Answer>(sim::FrontEnd&, std::uint8_t, const Bytes&)> typeA;
    // One memory card command on a block or page.
    std::function<std::optional<Answer>(sim::FrontEnd&, Op, std::uint8_t, const Bytes&)> memory;
    // The families number their statuses on their own, so shared tests compare with these members
    // and not with fixed values.
    std::uint8_t ok, noCard, badParameter;
};

Bytes joined(std::initializer_list<std::uint8_t> head, const Bytes& tail)
{
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// PV and TD carry the same data: 60/61, block, key; block; block and 16 bytes.
Bytes pvTdData(Op op, std::uint8_t block, const Bytes& data)
{
    // Authentication puts the key type before the block. Key A on block 4 gives 60 04 and then the
    // key, while a read of block 4 gives just 04.
    if (op == Op::authenticateA || op == Op::authenticateB) {
        return joined({static_cast<std::uint8_t>(op == Op::authenticateA ? 0x60 : 0x61), block}, data);
    }
    return joined({block}, data);
}

Family pvFamily(sim::PvReader::Model model, std::string name)
{
    return {std::move(name),
            [model](std::shared_ptr<sim::Field> field) { return std::make_unique<sim::PvReader>(field, model); },
            [model](sim::FrontEnd& r, std::uint8_t command, const Bytes& data) {
                return pvAnswer(talk(r, pvRequest(command, data), model == sim::PvReader::Model::ks ? 9600 : 0));
            },
            [model](sim::FrontEnd& r, Op op, std::uint8_t block, const Bytes& data) {
                // Both authentications fall through to 0x17; the key type travels in the data that
                // pvTdData builds.
                const std::uint8_t command = op == Op::read ? 0x18 : op == Op::write ? 0x19 : 0x17;
                return pvAnswer(talk(r, pvRequest(command, pvTdData(op, block, data)),
                                     model == sim::PvReader::Model::ks ? 9600 : 0));
            },
            sim::pv::kOk,
            sim::pv::kNoCard,
            sim::pv::kBadParameter};
}

Family tdFamily()
{
    return {"TD",
            [](std::shared_ptr<sim::Field> field) { return std::make_unique<sim::TdReader>(field); },
            [](sim::FrontEnd& r, std::uint8_t command, const Bytes& data) {
                return tdAnswer(talk(r, tdRequest(command, data), 115200));
            },
            [](sim::FrontEnd& r, Op op, std::uint8_t block, const Bytes& data) {
                const std::uint8_t command = op == Op::read ? 0x4B : op == Op::write ? 0x4C : 0x4A;
                return tdAnswer(talk(r, tdRequest(command, pvTdData(op, block, data)), 115200));
            },
            sim::td::kOk,
            sim::td::kNoCard,
            sim::td::kBadParameter};
}

Family lxFamily()
{
    return {"LX",
            [](std::shared_ptr<sim::Field> field) { return std::make_unique<sim::LxReader>(field); },
            [](sim::FrontEnd& r, std::uint8_t command, const Bytes& data) {
                return lxAnswer(talk(r, lxRequest(command, 0x10, data)));
            },
            [](sim::FrontEnd& r, Op op, std::uint8_t block, const Bytes& data) {
                // LX carries the block in the frame's parameter byte, so the data holds no block
                // number. Memory commands also use class 0x13, where typeA sends 0x10.
                if (op == Op::read)
                    return lxAnswer(talk(r, lxRequest(0x61, 0x13, data, block)));
                if (op == Op::write)
                    return lxAnswer(talk(r, lxRequest(0x60, 0x13, data, block)));
                // The key type leads the data as 0x00 for A or 0x04 for B, followed by the key.
                return lxAnswer(
                    talk(r, lxRequest(0x5F, 0x13,
                                      joined({op == Op::authenticateA ? std::uint8_t{0x00} : std::uint8_t{0x04}}, data),
                                      block)));
            },
            sim::lx::kOk,
            sim::lx::kNoCard,
            sim::lx::kBadParameter};
}

// Wakes every card and selects the one in the field, as each family's host does.
bool select(const Family& family, sim::FrontEnd& reader)
{
    // A missing or malformed answer counts as a failure, just like a bad status.
    auto ok = [&](const std::optional<Answer>& a) { return a && a->status == family.ok; };
    // The branches compare the name given by tdFamily and lxFamily, so renaming a family there
    // must be matched here. Other names take the PV sequence at the end.
    if (family.name == "TD") {
        if (!ok(family.typeA(reader, 0x46, {0x52})))
            return false;
        const auto uid = family.typeA(reader, 0x47, {0x04});
        // The UID from the anticollision step is handed back to select the card; && keeps uid from
        // being read when that step failed.
        return ok(uid) && ok(family.typeA(reader, 0x48, uid->data));
    }
    if (family.name == "LX") {
        if (!ok(family.typeA(reader, 0x41, {0x01})))
            return false;
        const auto level1 = family.typeA(reader, 0x42, {0x00});
        if (!ok(level1) || !ok(family.typeA(reader, 0x43, level1->data)))
            return false;
        // 0x88 is the cascade tag of ISO 14443-3, which marks a longer UID. 01020304 is finished
        // after level 1, but 04A1B2C3D4E5F6 yields 88 04 A1 B2 first and needs level 2 (0x95) for
        // C3 D4 E5 F6.
        if (level1->data[0] != 0x88)
            return true;
        const auto level2 = family.typeA(reader, 0x46, {0x95, 0x00});
        return ok(level2) && ok(family.typeA(reader, 0x47, joined({0x95}, level2->data)));
    }
    // The RF reset 0x2D comes first and returns the card to a known state; request, anticollision
    // and select follow, and && stops at the first failure.
    return ok(family.typeA(reader, 0x2D, {})) && ok(family.typeA(reader, 0x12, {})) &&
           ok(family.typeA(reader, 0x13, {})) && ok(family.typeA(reader, 0x14, {}));
}

std::vector<Family> allFamilies()
{
    return {pvFamily(sim::PvReader::Model::pvHid, "PV"), pvFamily(sim::PvReader::Model::ks, "KS"), tdFamily(),
            lxFamily()};
}

// The scenarios here set no key A, so this key opens their sectors as key A.
const Bytes kTransport(6, 0xFF);
const Bytes kSectorKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// Walks one card through success and refusal. The order matters, because each refusal by the card
// ends its session and the next step relies on that.
TEST(MemoryCardFrames, MifareAuthenticateReadWriteOnEveryFamily)
{
    for (const auto& family : allFamilies()) {
        SCOPED_TRACE(family.name);
        // Access bytes 7F 07 88 give conditions 000 to the data blocks and 011 to the trailer of
        // sector 1. Under 011 key B cannot be read back, which is what lets it open the sector
        // later in this test.
        auto reader = family.make(fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304",
            "sectors":[{"sector":1,"keyB":"B0B1B2B3B4B5","access":"7F078869"}]}]})"));
        auto& r = *reader;
        auto status = [&](Op op, std::uint8_t block, const Bytes& data) {
            return family.memory(r, op, block, data)->status;
        };
        ASSERT_TRUE(select(family, r));
        EXPECT_EQ(status(Op::read, 4, {}), family.noCard);  // not authenticated: the card drops out
        ASSERT_TRUE(select(family, r));
        // Authenticating on block 4 opens the whole of sector 1, blocks 4 to 7, so blocks 5 and 7
        // need no authentication of their own.
        ASSERT_EQ(status(Op::authenticateA, 4, kTransport), family.ok);
        const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        EXPECT_EQ(status(Op::write, 5, data), family.ok);
        EXPECT_EQ(family.memory(r, Op::read, 5, {})->data, data);
        // Conditions 011 on the trailer: key A reads the access bytes only.
        EXPECT_EQ(family.memory(r, Op::read, 7, {})->data,
                  (Bytes{0, 0, 0, 0, 0, 0, 0x7F, 0x07, 0x88, 0x69, 0, 0, 0, 0, 0, 0}));
        // Block 0 lies in sector 0, outside the authenticated sector, and is the manufacturer
        // block as well.
        EXPECT_EQ(status(Op::write, 0, data), family.noCard) << "block 0";
        EXPECT_EQ(status(Op::read, 5, {}), family.noCard) << "the refusal ended the session";
        ASSERT_TRUE(select(family, r));
        EXPECT_EQ(status(Op::authenticateB, 4, kTransport), family.noCard) << "wrong key";
        // The key is right this time; it fails because the wrong key before it made the card drop
        // out.
        EXPECT_EQ(status(Op::authenticateB, 4, kSectorKeyB), family.noCard) << "the card must be selected again";
        ASSERT_TRUE(select(family, r));
        EXPECT_EQ(status(Op::authenticateB, 4, kSectorKeyB), family.ok);
        EXPECT_EQ(status(Op::read, 5, {}), family.ok);
        // Two key bytes, and three data bytes below, travel in frames with a correct length and
        // check. The complaint is therefore about the parameter and not about a missing card.
        EXPECT_EQ(status(Op::authenticateA, 4, {0xFF, 0xFF}), family.badParameter);
        EXPECT_EQ(status(Op::write, 5, {1, 2, 3}), family.badParameter);
    }
}

// PV and KS share their frames, so the difference seen here comes from the reader model alone.
TEST(MemoryCardFrames, KsAuthenticatesInPlainSoAnotherSectorNeedsTheCardActivatedAgain)
{
    for (const auto& family : {pvFamily(sim::PvReader::Model::pvHid, "PV"), pvFamily(sim::PvReader::Model::ks, "KS")}) {
        auto reader = family.make(fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})"));
        auto& r = *reader;
        const bool ks = family.name == "KS";
        ASSERT_TRUE(select(family, r));
        ASSERT_EQ(family.memory(r, Op::authenticateA, 4, kTransport)->status, family.ok);
        // Block 8 belongs to sector 2. The card is already in an encrypted session, so an
        // authentication sent in plain, as KS does it, makes it drop out, while PV moves on to the
        // new sector.
        EXPECT_EQ(family.memory(r, Op::authenticateA, 8, kTransport)->status, ks ? family.noCard : family.ok)
            << family.name;
        // Request, anticollision and select, without an RF reset.
        ASSERT_EQ(family.typeA(r, 0x12, {})->status, family.ok);
        ASSERT_EQ(family.typeA(r, 0x13, {})->status, family.ok);
        ASSERT_EQ(family.typeA(r, 0x14, {})->status, family.ok);
        // Selecting again ended the encrypted session, so a plain authentication works for KS too.
        EXPECT_EQ(family.memory(r, Op::authenticateA, 8, kTransport)->status, family.ok) << family.name;
        EXPECT_EQ(family.memory(r, Op::read, 8, {})->status, family.ok) << family.name;
    }
}

// Page tags take the same read and write commands as Mifare blocks, here straight after select and
// without authentication.
TEST(MemoryCardFrames, PageTagReadAndWriteOnEveryFamily)
{
    for (const auto& family : allFamilies()) {
        SCOPED_TRACE(family.name);
        auto reader = family.make(fieldWith(R"({"cards":[{"type":"ntag213","uid":"04A1B2C3D4E5F6",
            "pages":[{"page":4,"data":"0303D00000FE0000"}]}]})"));
        auto& r = *reader;
        ASSERT_TRUE(select(family, r));
        // One read returns four pages. The eight preset bytes fill pages 4 and 5, and pages 6 and
        // 7 are still zero.
        EXPECT_EQ(family.memory(r, Op::read, 4, {})->data,
                  (Bytes{0x03, 0x03, 0xD0, 0x00, 0x00, 0xFE, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
        // The write command carries 16 bytes, but a page holds 4: CA 00 00 FE reaches page 5, and
        // the 0x77 behind it must not appear in page 6.
        Bytes sixteen(16, 0x00);
        sixteen[0] = 0xCA;
        sixteen[3] = 0xFE;
        sixteen[4] = 0x77;  // beyond the page: not written
        EXPECT_EQ(family.memory(r, Op::write, 5, sixteen)->status, family.ok);
        EXPECT_EQ(family.memory(r, Op::read, 4, {})->data,
                  (Bytes{0x03, 0x03, 0xD0, 0x00, 0xCA, 0x00, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}));
        // 0x2C is page 44, the last of an ntag213. The answer still has 16 bytes because the read
        // goes on at page 0.
        EXPECT_EQ(family.memory(r, Op::read, 0x2C, {})->data.size(), 16u);  // rolls over
        // Page 1 holds part of the UID, so the tag refuses the write.
        EXPECT_EQ(family.memory(r, Op::write, 1, sixteen)->status, family.noCard);
        EXPECT_EQ(family.memory(r, Op::read, 4, {})->status, family.noCard);  // NAKed: the tag dropped out
    }
}

TEST(MemoryCardFrames, TdCarriesTheNtagCommands)
{
    const Family family = tdFamily();
    // auth0 16 with prot set puts reads from page 16 on behind the password, and counter 65535
    // sits one step before a carry into the third byte.
    auto reader = family.make(fieldWith(R"({"cards":[{"type":"ntag215","uid":"04A1B2C3D4E5F6","password":"11223344",
        "pack":"8081","auth0":16,"prot":true,"nfcCounter":true,"counter":65535,
        "signature":"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"}]})"));
    auto& r = *reader;
    auto send = [&](std::uint8_t command, const Bytes& data = {}) { return *family.typeA(r, command, data); };
    ASSERT_TRUE(select(family, r));
    EXPECT_EQ(send(0x87).data, (Bytes{0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x11, 0x03}));
    // The data names the first and last page, both included, so 3 to 4 gives eight bytes.
    EXPECT_EQ(send(0x88, {0x03, 0x04}).data, (Bytes{0xE1, 0x10, 0x3E, 0x00, 0x03, 0x00, 0xFE, 0x00}));
    // The page read above raised the counter to 0x010000, which is sent low byte first. This must
    // therefore come after that read.
    EXPECT_EQ(send(0x89).data, (Bytes{0x00, 0x00, 0x01}));  // 65535 + the first read
    Bytes signature(32);
    for (std::size_t i = 0; i < signature.size(); ++i)
        signature[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(send(0x8B).data, signature);
    // Page 15 is open, but one protected page in the range is enough to refuse all of it.
    EXPECT_EQ(send(0x88, {0x0F, 0x10}).status, sim::td::kNoCard);  // read protection from page 16
    ASSERT_TRUE(select(family, r));
    EXPECT_EQ(send(0x8A, {0x11, 0x22, 0x33, 0x00}).status, sim::td::kNoCard);
    ASSERT_TRUE(select(family, r));
    const auto pack = send(0x8A, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(pack.status, sim::td::kOk);
    EXPECT_EQ(pack.data, (Bytes{0x80, 0x81}));
    // The same range as before now succeeds, because the password was accepted in this session.
    EXPECT_EQ(send(0x88, {0x0F, 0x10}).data.size(), 8u);
    // A range without its last page, and below a password of one byte, are refused as bad
    // parameters.
    EXPECT_EQ(send(0x88, {0x10}).status, sim::td::kBadParameter);
    EXPECT_EQ(send(0x8A, {0x11}).status, sim::td::kBadParameter);
    // This comes last because it leaves Type A, and the commands before it need the selected tag.
    EXPECT_EQ(send(0x3A, {'B'}).status, sim::td::kOk);
    EXPECT_EQ(send(0x87).status, sim::td::kNoCard);  // ISO 14443-B selected
}

TEST(MemoryCardFrames, NtagCommandsOnAMifareCardOrOtherFamilies)
{
    const Family td = tdFamily();
    auto reader = td.make(fieldWith(R"({"cards":[{"type":"mifare1k","uid":"01020304"}]})"));
    ASSERT_TRUE(select(td, *reader));
    // The TD reader knows 0x87 but a Mifare card does not answer it, hence noCard. The PV and LX
    // readers below reject the command itself.
    EXPECT_EQ(td.typeA(*reader, 0x87, {})->status, sim::td::kNoCard);
    const Family pv = pvFamily(sim::PvReader::Model::pvHid, "PV");
    auto pvReader = pv.make(fieldWith(R"({"cards":[{"type":"ntag213","uid":"04A1B2C3D4E5F6"}]})"));
    ASSERT_TRUE(select(pv, *pvReader));
    EXPECT_EQ(pv.typeA(*pvReader, 0x87, {})->status, sim::pv::kUnknownCommand);
    const Family lx = lxFamily();
    auto lxReader = lx.make(fieldWith(R"({"cards":[{"type":"ntag213","uid":"04A1B2C3D4E5F6"}]})"));
    // Sent through talk directly because typeA would use class 0x10. The command is rejected as
    // unknown although no card has been selected.
    EXPECT_EQ(lxAnswer(talk(*lxReader, lxRequest(0x62, 0x13)))->status, sim::lx::kUnknownCommand);
    EXPECT_EQ(lx.memory(*lxReader, Op::read, 4, {})->status, sim::lx::kNoCard);  // nothing selected
}

}  // namespace
