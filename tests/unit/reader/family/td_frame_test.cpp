/*
 * Checks the TD frames in both directions: requests are completed in place with header, big-endian
 * length and checksum, and answers are decoded against the command they should belong to. The
 * length field counts only the data in a request but also the status byte in an answer. After a
 * successful decode it holds the data length again, so callers read it the same way in both cases.
 */
#include "reader/family/td/td_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/unit/reader/family/frame_builders.hpp"

namespace {

using frame_builders::Bytes;
using frame_builders::corrupted;
using frame_builders::tdAnswer;

Bytes frameBuffer(const Bytes& frame)
{
    return frame_builders::frameBuffer(frame, Dovrel::td_frame::kCapacity);
}

TEST(TdFrame, RequestCarriesBigEndianLengthAndChecksum)
{
    Bytes buffer(Dovrel::td_frame::kCapacity);
    // The caller fills in the command at 6 and the data from 7 on; the encoder adds the rest.
    buffer[6] = 0x3A;
    buffer[7] = 'A';
    Dovrel::td_frame::writeLength(buffer.data(), 1);
    const int length = Dovrel::td_frame::encodeRequest(buffer.data(), 0);
    ASSERT_EQ(length, 9);
    // The checksum starts at byte 2, after the mark: 0x01 + 0x3A + 0x41 = 0x7C.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 9), (Bytes{0xAA, 0x66, 0x00, 0x00, 0x00, 0x01, 0x3A, 0x41, 0x7C}));
}

TEST(TdFrame, LongRequestLengthIsBigEndian)
{
    Bytes buffer(Dovrel::td_frame::kCapacity);
    buffer[6] = 0x54;
    Dovrel::td_frame::writeLength(buffer.data(), 0x0123);
    // Eight bytes surround the data: 291 + 8 = 299.
    ASSERT_EQ(Dovrel::td_frame::encodeRequest(buffer.data(), 0), 0x0123 + 8);
    EXPECT_EQ(buffer[4], 0x01);
    EXPECT_EQ(buffer[5], 0x23);
}

TEST(TdFrame, AnswerResults)
{
    const Bytes good = tdAnswer(0x16, 0x00, {0x12, 0x34});
    // Eight bytes with a right sum, so only the length can fail it: an answer has to count at
    // least its status byte.
    Bytes lengthZero{0xAA, 0x55, 0x00, 0x00, 0x00, 0x00, 0x16, 0x16};
    // Turns the second mark byte of an answer, 0x55, into the 0x66 of a request.
    const Bytes requestMark = corrupted(good, 1, 0x55 ^ 0x66);
    const Bytes thirdByte = corrupted(good, 3, 0x01);
    const Bytes badSum = corrupted(good, -1, 0xFF);
    const Bytes truncated(good.begin(), good.end() - 1);
    Bytes oversized = good;
    oversized.push_back(0);
    struct Case {
        const char* name;
        Bytes answer;
        int result;
    };
    // The answer to command 0x46 is well formed with a right checksum, so only the comparison with
    // the expected 0x16 rejects it. Eight bytes are the least that gets looked at; seven give -1.
    const Case cases[] = {
        {"success", good, 0},
        {"reader status is returned", tdAnswer(0x16, 0x01), 1},
        {"length 0 with a right checksum", lengthZero, -2},
        {"answer to another command", tdAnswer(0x46, 0x00, {0x12, 0x34}), -2},
        {"request mark in the answer", requestMark, -2},
        {"byte 3 not zero", thirdByte, -2},
        {"truncated answer", truncated, -2},
        {"trailing byte", oversized, -2},
        {"corrupted checksum", badSum, -3},
        {"seven bytes are too short", Bytes(good.begin(), good.begin() + 7), -1},
        {"nothing received", {}, -1},
    };
    for (const auto& c : cases) {
        Bytes buffer = frameBuffer(c.answer);
        EXPECT_EQ(Dovrel::td_frame::decodeAnswer(buffer.data(), static_cast<int>(c.answer.size()), 0x16), c.result)
            << c.name;
    }
}

TEST(TdFrame, LengthFieldHoldsDataLengthAfterTheStatus)
{
    const Bytes answer = tdAnswer(0x47, 0x00, {0x04, 0xA1, 0xB2, 0xC3});
    Bytes buffer = frameBuffer(answer);
    ASSERT_EQ(Dovrel::td_frame::decodeAnswer(buffer.data(), static_cast<int>(answer.size()), 0x47), 0);
    // The wire length was 5, with the status. The data stay where they were, from byte 8 on,
    // behind the status at 7.
    EXPECT_EQ(Dovrel::td_frame::readLength(buffer.data()), 4);
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.begin() + 12), (Bytes{0x04, 0xA1, 0xB2, 0xC3}));
}

}  // namespace
