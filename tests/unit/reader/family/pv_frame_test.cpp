/*
 * Checks the CRC, the request encoder and the answer decoder of the PV frames. Both work in place
 * on a buffer of full capacity, and byte 2 changes its meaning on the way: callers see the data
 * length there, while the wire length also counts the command or status byte. The decoder returns
 * 0 for success, the reader's status for a refusal, or a negative code for a bad frame.
 */
#include "reader/family/pv/pv_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/unit/reader/family/frame_builders.hpp"

namespace {

using frame_builders::Bytes;
using frame_builders::corrupted;
using frame_builders::pvAnswer;

// A full-capacity copy of an answer with its received size. decodeAnswer writes to the bytes, so
// each case needs its own copy. The frame must fit the capacity.
struct Buffer {
    std::array<std::uint8_t, Dovrel::pv_frame::kCapacity> bytes{};
    int size = 0;
    explicit Buffer(const Bytes& frame)
    {
        std::copy(frame.begin(), frame.end(), bytes.begin());
        size = static_cast<int>(frame.size());
    }
};

TEST(PvFrame, CrcIsCcittFalse)
{
    // The usual check input for CRC algorithms. Written as single characters it has no terminating
    // zero, so sizeof gives 9.
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Dovrel::pv_frame::crc16(check, sizeof check), 0x29B1);
}

TEST(PvFrame, RequestFramesLengthCommandAndCrc)
{
    struct Case {
        std::uint8_t command;
        Bytes data;
        Bytes wire;
    };
    // The CRC starts at the length byte, not at the header: 0x3C0F covers only 0x01 and 0x10.
    const Case cases[] = {
        {0x10, {}, {0xFE, 0x02, 0x01, 0x10, 0x3C, 0x0F}},
        {0x1B, {66}, {0xFE, 0x02, 0x02, 0x1B, 66, 0x15, 0xF3}},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, Dovrel::pv_frame::kCapacity> frame{};
        frame[3] = c.command;
        // The data length without the command; encodeRequest raises it by one, so one data byte
        // gives 0x02 on the wire.
        frame[2] = static_cast<std::uint8_t>(c.data.size());
        std::copy(c.data.begin(), c.data.end(), frame.begin() + 4);
        const int length = Dovrel::pv_frame::encodeRequest(frame.data());
        ASSERT_EQ(length, static_cast<int>(c.wire.size()));
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + length), c.wire);
    }
}

TEST(PvFrame, RequestOfMaximumDataFitsTheBuffer)
{
    std::array<std::uint8_t, Dovrel::pv_frame::kCapacity> frame{};
    // 254 data bytes and the command make 255, the largest value of the length byte, and 254 + 6 =
    // 260 bytes in all. 255 would need a length of 256.
    frame[2] = 254;
    EXPECT_EQ(Dovrel::pv_frame::encodeRequest(frame.data()), 260);
    frame[2] = 255;
    EXPECT_EQ(Dovrel::pv_frame::encodeRequest(frame.data()), -1);
}

TEST(PvFrame, AnswerResults)
{
    const Bytes good = pvAnswer(0x10, {0xAB, 0xCD});
    const Bytes badHeader = corrupted(good, 1, 0x01);
    const Bytes badCrc = corrupted(good, -1, 0x01);
    // Changes a data byte and leaves the CRC alone, so the mismatch comes from the other side than
    // in badCrc.
    const Bytes badData = corrupted(good, 4, 0x80);
    const Bytes truncated(good.begin(), good.end() - 1);
    Bytes oversized = good;
    oversized.push_back(0x00);
    struct Case {
        const char* name;
        Bytes answer;
        int result;
    };
    // Three statuses, 0x10, 0x18 and 0x00, count as success. The shortest answer has six bytes, so
    // five give -1. The good one has eight, so seven or nine do not match its length byte and give
    // -2.
    const Case cases[] = {
        {"status 0x10 is success", good, 0},
        {"status 0x18 is success", pvAnswer(0x18), 0},
        {"status 0x00 reads as success", pvAnswer(0x00), 0},
        {"other status is returned", pvAnswer(0x11), 0x11},
        {"status 0xFF is returned", pvAnswer(0xFF, {1}), 0xFF},
        {"five bytes are too short", Bytes(good.begin(), good.begin() + 5), -1},
        {"nothing received", {}, -1},
        {"wrong header", badHeader, -2},
        {"truncated answer", truncated, -2},
        {"trailing byte", oversized, -2},
        {"corrupted CRC", badCrc, -3},
        {"corrupted data", badData, -3},
    };
    for (const auto& c : cases) {
        Buffer buffer(c.answer);
        EXPECT_EQ(Dovrel::pv_frame::decodeAnswer(buffer.bytes.data(), buffer.size), c.result) << c.name;
    }
}

TEST(PvFrame, LengthByteHoldsAnswerDataLength)
{
    Buffer statusOnly(pvAnswer(0x10));
    ASSERT_EQ(statusOnly.size, 6);
    ASSERT_EQ(Dovrel::pv_frame::decodeAnswer(statusOnly.bytes.data(), statusOnly.size), 0);
    // The wire length was 1 for the status alone; after decoding, callers find the data length 0
    // here.
    EXPECT_EQ(statusOnly.bytes[2], 0);

    Buffer withData(pvAnswer(0x10, {1, 2, 3}));
    ASSERT_EQ(Dovrel::pv_frame::decodeAnswer(withData.bytes.data(), withData.size), 0);
    EXPECT_EQ(withData.bytes[2], 3);
    EXPECT_EQ(Bytes(withData.bytes.begin() + 4, withData.bytes.begin() + 7), (Bytes{1, 2, 3}));
}

TEST(PvFrame, NegativeTransportResultIsMinusOne)
{
    std::array<std::uint8_t, Dovrel::pv_frame::kCapacity> frame{};
    // Any transport error becomes -1, so its own code does not reach the caller.
    EXPECT_EQ(Dovrel::pv_frame::decodeAnswer(frame.data(), -7), -1);
}

}  // namespace
