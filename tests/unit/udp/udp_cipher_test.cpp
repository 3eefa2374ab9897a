// AES-128-CBC payloads checked against an independent implementation.
#include <string>

#include <gtest/gtest.h>

#include "codec/hex.hpp"
#include "reference_aes.hpp"
#include "udp_fixture.hpp"

namespace {

// Key and IV are 16 characters each and are used as raw text, not as hex: the characters
// themselves are the 16 bytes AES-128 needs.
const std::string kKey = "0123456789abcdef";
const std::string kIv = "FEDCBA9876543210";

std::string hex(const Bytes& bytes)
{
    std::string text;
    Dovrel::bufToHex(bytes.data(), static_cast<std::int64_t>(bytes.size()), text, true);
    return text;
}

// Expects pairs of digits without separators, as the reference prints them; an odd last digit
// would be ignored.
Bytes bytesOf(const std::string& hexText)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every test starts with slot 0 open on port_ and already keyed, with peer_ as the plain socket at
// the other end that sees the raw ciphertext.
class UdpCipherTest : public UdpWorkTest {
protected:
    void SetUp() override
    {
        port_ = TestSocket::freePort();
        open(0, "127.0.0.1", port_);
        // keyStr is one text of 32 characters: the first 16 are the key, the last 16 the IV. The
        // channel must be open first, since a closed slot refuses a key.
        const auto keyed = call(703, {{"udpIdx", 0}, {"keyStr", kKey + kIv}});
        ASSERT_EQ(keyed.reply["err"], 0);
        ASSERT_EQ(keyed.reply["retval"], true);
    }

    Bytes sendAndCapture(const std::string& data)
    {
        const auto sent = call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", peer_.port()}, {"data", data}});
        EXPECT_EQ(sent.reply["err"], 0);
        const auto wire = peer_.receive();
        EXPECT_TRUE(wire);
        // retval counts the bytes on the wire, so padding is included: 3 bytes of data give 16.
        // When nothing arrived, -2 stands in, which is neither a byte count nor the -1 of a failed
        // send, so the comparison fails as well.
        EXPECT_EQ(sent.reply["retval"], wire ? static_cast<int>(wire->size()) : -2);
        return wire.value_or(Bytes{});
    }

    std::uint16_t port_ = 0;
    TestSocket peer_;
};

TEST_F(UdpCipherTest, SentPayloadIsAesCbcPkcs7FromTheStoredIvEveryTime)
{
    const auto expected = referenceAesCbc(kKey, kIv, "010203", true);
    ASSERT_TRUE(expected) << "python3 with the cryptography package is needed";
    const auto wire = sendAndCapture("01 02 03");
    EXPECT_EQ(wire.size(), 16u);
    EXPECT_EQ(hex(wire), *expected);
    // A fresh pass per datagram: the same payload gives the same ciphertext.
    EXPECT_EQ(sendAndCapture("010203"), wire);

    const std::string block(32, 'A');  // 16 bytes: PKCS#7 adds a whole block
    // 32 digits are 16 bytes of AA, so the ciphertext is 32 bytes long.
    EXPECT_EQ(hex(sendAndCapture(block)), referenceAesCbc(kKey, kIv, block, true));
}

TEST_F(UdpCipherTest, ReceivedCiphertextIsDecryptedAndGarbageDropped)
{
    const auto ciphertext = referenceAesCbc(kKey, kIv, "CAFE00BABE", true);
    ASSERT_TRUE(ciphertext);
    // The first block alone decrypts to a block whose last byte looks like padding and whose other
    // padding bytes do not: no ciphertext of a padded payload.
    const auto badPadding = referenceAesCbc(kKey, kIv, std::string(26, 'A') + "010303", true);
    // The plaintext is 13 bytes AA followed by 01 03 03, exactly one block, so the reference adds
    // a second block of padding.
    ASSERT_TRUE(badPadding);
    const auto emptyPayload = referenceAesCbc(kKey, kIv, "", true);
    ASSERT_TRUE(emptyPayload);
    // Not a whole number of blocks: no ciphertext of this key, so no event for it.
    ASSERT_TRUE(peer_.sendTo("127.0.0.1", port_, {0x01, 0x02, 0x03}));
    // 32 hex digits keep only the first block. Its last byte 03 claims three padding bytes, but
    // the third from the end is 01, so the padding check must fail.
    ASSERT_TRUE(peer_.sendTo("127.0.0.1", port_, bytesOf(badPadding->substr(0, 32))));
    ASSERT_TRUE(peer_.sendTo("127.0.0.1", port_, bytesOf(*emptyPayload)));
    // The valid empty payload was sent last, so the first event being empty shows that the two
    // datagrams before it gave none. It also separates an empty payload, which is reported, from a
    // bad one, which is dropped.
    const auto empty = channel_->nextFrame();
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)["data"], "");
    ASSERT_TRUE(peer_.sendTo("127.0.0.1", port_, bytesOf(*ciphertext)));
    const auto event = channel_->nextFrame();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["data"], "CAFE00BABE");
    // A short wait catches an event that a dropped datagram might still cause late.
    EXPECT_FALSE(channel_->nextFrame(std::chrono::milliseconds(100)));
}

TEST_F(UdpCipherTest, NewKeyReplacesTheOldOne)
{
    // Again 16 characters of key and 16 of IV; both halves differ from the first pair, so a
    // leftover of either would change the ciphertext.
    const std::string other = "ZYXWVUTSRQPONMLKabcdefghijklmnop";
    ASSERT_EQ(call(703, {{"udpIdx", 0}, {"keyStr", other}}).reply["retval"], true);
    EXPECT_EQ(hex(sendAndCapture("010203")), referenceAesCbc(other.substr(0, 16), other.substr(16), "010203", true));
}

TEST_F(UdpCipherTest, EmptyPayloadOnEncryptedChannelIsNotSentInTheClear)
{
    const auto sent = call(702, {{"udpIdx", 0}, {"addr", "127.0.0.1"}, {"port", peer_.port()}, {"data", ""}});
    EXPECT_EQ(sent.reply["err"], 0);
    // The request itself is well formed, hence err 0; the refusal shows only in retval. The
    // receive below waits out its time-out to prove that nothing was sent.
    EXPECT_EQ(sent.reply["retval"], -1);
    EXPECT_FALSE(peer_.receive());
}

TEST_F(UdpCipherTest, ReopenedChannelIsPlainAgain)
{
    // The key belongs to the open channel, not to the slot: after close and open the same three
    // bytes travel unencrypted.
    ASSERT_EQ(call(701, {{"udpIdx", 0}}).reply["err"], 0);
    open(0, "127.0.0.1", 0);
    EXPECT_EQ(sendAndCapture("010203"), (Bytes{0x01, 0x02, 0x03}));
}

}  // namespace
