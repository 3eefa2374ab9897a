// The Type-A CPU-card transport: the frames secure messaging puts on the wire (checked with the
// emulator's own cryptography, not the service's) and what it makes of the card's answers.
#include <gtest/gtest.h>

#include <memory>

#include "cpucard/apdu_build.hpp"
#include "cpucard/cpu_cos_type_a.hpp"
#include "scripted_layer.hpp"
#include "sim/cpucard/card_crypto.hpp"
#include "sim/cpucard/preset.hpp"

namespace {

using namespace cpu_transport_test;
using Dovrel::ApduCase;
using Dovrel::cos_7816::_KeyData;
namespace cos_err = Dovrel::cos_err;

// Shared by the key records handed to the transport and by the emulator's functions that compute
// the expected bytes, so both sides work under the same sixteen bytes.
const Bytes kKey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// The two flags choose the protection independently: mac asks for an authentication code, enc for
// enciphered data.
_KeyData keyRecord(bool enc, bool mac)
{
    _KeyData key;
    key.alg = Dovrel::cos_7816::key_alg::Binary;
    key.length = static_cast<std::uint8_t>(kKey.size());
    std::copy(kKey.begin(), kKey.end(), key.key.begin());
    key.enc = enc;
    key.mac = mac;
    return key;
}

// Computes the expected code without the service's own code. The challenge fills the front of the
// initial vector, the rest stays zero, and the first four bytes of the resulting block go on the
// wire.
Bytes mac4(const Bytes& data)
{
    sim::cpu::Block iv{};
    std::copy(kChallenge.begin(), kChallenge.end(), iv.begin());
    const auto block = sim::cpu::mac(kKey, iv, data);
    return Bytes(block->begin(), block->begin() + 4);
}

// Taking the first argument by value gives a copy to extend, so the caller's bytes stay as they
// were and calls can be nested.
Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CpuTransport : public ::testing::Test {
protected:
    // The transport has to have a card selected before it can send, so each test begins with one.
    // A test that needs another state deselects or changes the shared layer itself.
    void SetUp() override
    {
        layer = std::make_shared<ScriptedLayer>();
        cpu = std::make_unique<Dovrel::CpuCosTypeA>(layer);
        const std::uint8_t uid[] = {1, 2, 3, 4};
        ASSERT_TRUE(cpu->select(uid, 4));
    }

    // The command goes into the transport's own buffer, from which sendApdu builds the frame. A
    // null key sends it without protection.
    cos_err::SW send(const Bytes& apdu, ApduCase apduCase, const _KeyData* key)
    {
        cpu->apdu().assign(apdu.data(), static_cast<std::uint32_t>(apdu.size()));
        cos_err::SW sw;
        cpu->sendApdu(sw, key, apduCase);
        return sw;
    }

    // The data part of the last answer. The status word is not in it, and neither is a code that
    // was checked.
    Bytes response() const { return Bytes(cpu->responseBytes(), cpu->responseBytes() + cpu->responseLength()); }

    std::shared_ptr<ScriptedLayer> layer;
    std::unique_ptr<Dovrel::CpuCosTypeA> cpu;
};

TEST_F(CpuTransport, FramesOfEveryCaseWithAndWithoutMac)
{
    const _KeyData macOnly = keyRecord(false, true);
    struct Case {
        Bytes apdu;
        ApduCase apduCase;
        const _KeyData* key;
        Bytes expected;  // without the MAC; the MAC (if any) follows, then `tail`
        bool withMac;
        Bytes tail;
    } cases[] = {
        {{0x00, 0xA4, 0x00, 0x00, 0x00}, ApduCase::Data, nullptr, {0x00, 0xA4, 0x00, 0x00, 0x00}, false, {}},
        {{0x00, 0xB0, 0x95, 0x00, 0x10}, ApduCase::Expect, nullptr, {0x00, 0xB0, 0x95, 0x00, 0x10}, false, {}},
        {{0x80, 0x5A, 0x00, 0x01, 0x02, 0x00, 0x05, 0x08},
         ApduCase::DataExpect,
         nullptr,
         {0x80, 0x5A, 0x00, 0x01, 0x02, 0x00, 0x05, 0x08},
         false,
         {}},
        // Case 1 with a MAC: header with CLA 04, Lc 04, the MAC, then Le.
        {{0x00, 0xB0, 0x95, 0x00, 0x10}, ApduCase::Expect, &macOnly, {0x04, 0xB0, 0x95, 0x00, 0x04}, true, {0x10}},
        {{0x00, 0xD6, 0x95, 0x02, 0x02, 0xA1, 0xA2},
         ApduCase::Data,
         &macOnly,
         {0x04, 0xD6, 0x95, 0x02, 0x06, 0xA1, 0xA2},
         true,
         {}},
        {{0x80, 0xDC, 0x01, 0x0C, 0x01, 0xEE, 0x08},
         ApduCase::DataExpect,
         &macOnly,
         {0x84, 0xDC, 0x01, 0x0C, 0x05, 0xEE},
         true,
         {0x08}},
    };
    for (const Case& c : cases) {
        // The layer collects frames, so they are cleared to keep the counts below to one case. The
        // script answers the command itself with plain success.
        layer->frames.clear();
        layer->script = {{0x90, 0x00}};
        EXPECT_EQ(send(c.apdu, c.apduCase, c.key), cos_err::Success);
        // The code covers the frame as it will be sent, with the changed class byte and the length
        // already raised by 4. Two data bytes therefore go out with length 06. The expected-length
        // byte comes after the code and is not covered by it.
        const Bytes expected = c.withMac ? cat(cat(c.expected, mac4(c.expected)), c.tail) : c.expected;
        ASSERT_EQ(layer->commands().size(), 1u);
        EXPECT_EQ(layer->commands()[0], expected);
        // The code needs a fresh challenge from the card, which adds one frame. commands() leaves
        // that frame out, so it still reports one.
        EXPECT_EQ(layer->frames.size(), c.withMac ? 2u : 1u) << "a challenge only for a MAC";
    }
}

TEST_F(CpuTransport, EncipheredDataIsLengthDataAndPaddingUnderTheKey)
{
    const _KeyData key = keyRecord(true, true);
    layer->script = {{0x90, 0x00}};
    const Bytes pin{0x12, 0x34, 0x56};
    ASSERT_EQ(send(cat({0x80, 0x24, 0x00, 0x00, 0x03}, pin), ApduCase::Data, &key), cos_err::Success);
    const Bytes frame = layer->commands().at(0);
    // Three data bytes with a length byte in front make four, and the padding 80 00 00 00 fills
    // them to one block of eight. With the header of five and a code of four the frame has 17
    // bytes, and the length field says 8 + 4 = 0C.
    ASSERT_EQ(frame.size(), 5u + 8u + 4u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5), (Bytes{0x84, 0x24, 0x00, 0x00, 0x0C}));
    const Bytes cryptogram(frame.begin() + 5, frame.begin() + 13);
    EXPECT_EQ(sim::cpu::decipherWithLength(kKey, cryptogram), pin);
    EXPECT_EQ(sim::cpu::ecbDecrypt(kKey, cryptogram), (Bytes{0x03, 0x12, 0x34, 0x56, 0x80, 0x00, 0x00, 0x00}));
    // Enciphering comes first, so the code is computed over the header and the cryptogram, not
    // over the plain data.
    EXPECT_EQ(Bytes(frame.begin() + 13, frame.end()), mac4(Bytes(frame.begin(), frame.begin() + 13)));
}

TEST_F(CpuTransport, ResponseMacsAndDecipheringByTheAlgorithmsRule)
{
    const _KeyData macOnly = keyRecord(false, true);
    const _KeyData both = keyRecord(true, true);
    const Bytes read{0x00, 0xB0, 0x95, 0x00, 0x00};
    const Bytes data{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

    layer->script = {cat(cat(data, mac4(data)), {0x90, 0x00})};
    EXPECT_EQ(send(read, ApduCase::Expect, &macOnly), cos_err::Success);
    EXPECT_EQ(response(), data);

    Bytes wrong = mac4(data);
    // One flipped bit is enough to make the check fail. The data is still handed over, without the
    // code, so the caller must look at the status before using it.
    wrong[0] ^= 1;
    layer->script = {cat(cat(data, wrong), {0x90, 0x00})};
    EXPECT_EQ(send(read, ApduCase::Expect, &macOnly), cos_err::ResponseMacMismatch);
    EXPECT_EQ(response(), data);

    // A data part of 4 bytes is not longer than a MAC: nothing to check, the bytes stay.
    layer->script = {{0xDE, 0xAD, 0xBE, 0xEF, 0x90, 0x00}};
    EXPECT_EQ(send(read, ApduCase::Expect, &macOnly), cos_err::Success);
    EXPECT_EQ(response(), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));

    const Bytes cryptogram = *sim::cpu::encipherWithLength(kKey, data);
    // The card's code is over the cryptogram, so it is checked and cut off before the remaining
    // eight bytes are deciphered to the original five.
    layer->script = {cat(cat(cryptogram, mac4(cryptogram)), {0x90, 0x00})};
    EXPECT_EQ(send(read, ApduCase::Expect, &both), cos_err::Success);
    EXPECT_EQ(response(), data);

    // A refusal is passed on as it came, its data untouched.
    layer->script = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x69, 0x82}};
    EXPECT_EQ(send(read, ApduCase::Expect, &both), (cos_err::SW{0x69, 0x82}));
    EXPECT_EQ(response(), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05}));

    // One byte cannot hold a two-byte status word, so there is no card status to pass on.
    layer->script = {{0x90}};
    EXPECT_EQ(send(read, ApduCase::Expect, nullptr), cos_err::Unsupported);
}

TEST_F(CpuTransport, TheEmulatorTakesProtectedWritesAndAnswersProtectedReads)
{
    ASSERT_TRUE(sim::cpu::personalise(layer->card, sim::cpu::CpuPreset{}));
    // SetUp selected the card before it was personalised, so it is selected again to begin with
    // the new contents.
    cpu->deselect();
    const std::uint8_t uid[] = {1, 2, 3, 4};
    ASSERT_TRUE(cpu->select(uid, 4));
    // The emulator verifies the codes itself here, so it must use its own challenge and not the
    // fixed one.
    layer->fixedChallenge = false;
    const Bytes aid{'V', 'O', 'R', 'O', 'D', 'O', 'R', '.', 'E', 'D', 'E', 'P'};
    ASSERT_EQ(send(cat({0x00, 0xA4, 0x04, 0x00, 0x0C}, aid), ApduCase::Data, nullptr), cos_err::Success);
    const _KeyData macOnly = keyRecord(false, true);
    // The file demands a protected write, so the same kind of command without a code is refused by
    // the card with 69 87, and with one it succeeds.
    EXPECT_EQ(send({0x00, 0xD6, 0x95, 0x00, 0x01, 0x5A}, ApduCase::Data, nullptr), (cos_err::SW{0x69, 0x87}));
    EXPECT_EQ(send({0x00, 0xD6, 0x95, 0x00, 0x02, 0x5A, 0x5B}, ApduCase::Data, &macOnly), cos_err::Success);
    EXPECT_EQ(send({0x00, 0xB0, 0x95, 0x00, 0x03}, ApduCase::Expect, &macOnly), cos_err::Success);
    // Two bytes were written and three are read, so the last one shows the zero that was there
    // before.
    EXPECT_EQ(response(), (Bytes{0x5A, 0x5B, 0x00}));
}

TEST_F(CpuTransport, NoCardAndLocalFailures)
{
    layer->present = false;
    EXPECT_EQ(send({0x00, 0xA4, 0x00, 0x00, 0x00}, ApduCase::Data, nullptr), cos_err::CommunicationFailed);
    // Filled with nines so that the zeros checked below must come from the failed call.
    std::uint8_t challenge[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    cos_err::SW sw;
    cpu->getChallenge(sw, challenge, true);
    EXPECT_EQ(sw, cos_err::CommunicationFailed);
    EXPECT_EQ(Bytes(challenge, challenge + 8), Bytes(8, 0));
    layer->present = true;
    // A key that is not binary cannot MAC: 6A 86 before the command is sent.
    _KeyData text = keyRecord(false, true);
    text.alg = 3;
    // Cleared so that the empty command list below speaks for this call alone.
    layer->frames.clear();
    EXPECT_EQ(send({0x00, 0xB0, 0x95, 0x00, 0x03}, ApduCase::Expect, &text), cos_err::ParameterError);
    EXPECT_TRUE(layer->commands().empty());
    cpu->deselect();
    EXPECT_FALSE(cpu->active());
    // The card is present again, so the failure here comes from the transport having been
    // deselected.
    EXPECT_EQ(send({0x00, 0xA4, 0x00, 0x00, 0x00}, ApduCase::Data, nullptr), cos_err::CommunicationFailed);
}

}  // namespace
