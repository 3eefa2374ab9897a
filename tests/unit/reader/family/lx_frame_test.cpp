/*
 * Checks how LX requests are completed in place and how received answers are judged. A request
 * starts with its fields and data length in a full-size buffer, and encodeRequest adds the mark,
 * the final length and two check bytes. Answers come from the builders, are damaged in one spot
 * each, and must give the matching result code.
 */
#include "reader/family/lx/lx_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/reader/family/frame_builders.hpp"

namespace {

using frame_builders::Bytes;
using frame_builders::corrupted;
using frame_builders::lxAnswer;

// The decoder gets the real length separately, so the zeros behind the frame must not count as
// received bytes.
Bytes lxFrameBuffer(const Bytes& frame)
{
    return frame_builders::frameBuffer(frame, Dovrel::lx_frame::kBufferSize);
}

TEST(LxFrame, CheckValueOfKnownFrames)
{
    // The answer builder reads the same check tables from Dovrel, so a changed table entry would
    // show against fixed values like these, not in the answer cases.
    const Bytes version{0xAA, 0xB0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20};
    const auto check = Dovrel::lx_frame::checkValue(version.data(), version.size());
    EXPECT_EQ(check.x, 0x4F);
    EXPECT_EQ(check.y, 0x27);
    const Bytes empty{0x55, 0x00, 0x00, 0x00};
    const auto emptyCheck = Dovrel::lx_frame::checkValue(empty.data(), empty.size());
    EXPECT_EQ(emptyCheck.x, 0x1C);
    EXPECT_EQ(emptyCheck.y, 0x26);
}

TEST(LxFrame, RequestAddsPrefixToLength)
{
    Bytes buffer(Dovrel::lx_frame::kBufferSize);
    buffer[1] = 0xB0;
    buffer[4] = 0x80;
    buffer[9] = 0x00;
    buffer[10] = 0x20;
    // The caller gives the data length alone. encodeRequest adds the five prefix bytes from offset
    // 4 on, so 2 becomes 0x0007, and the frame has 9 + 2 + 2 = 13 bytes.
    Dovrel::lx_frame::writeLength(buffer.data(), 2);
    const int length = Dovrel::lx_frame::encodeRequest(buffer.data());
    ASSERT_EQ(length, 13);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 13),
              (Bytes{0xAA, 0xB0, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x4F, 0x27}));
}

TEST(LxFrame, RequestLimits)
{
    Bytes buffer(Dovrel::lx_frame::kBufferSize);
    // With the prefix this is just 0xFFFF, the most that the 16-bit length field holds. One byte
    // more is refused instead of wrapping to 0.
    Dovrel::lx_frame::writeLength(buffer.data(), 0xFFFF - 5);
    EXPECT_EQ(Dovrel::lx_frame::encodeRequest(buffer.data()), Dovrel::lx_frame::kMaxFrame);
    Dovrel::lx_frame::writeLength(buffer.data(), 0xFFFF - 4);
    EXPECT_EQ(Dovrel::lx_frame::encodeRequest(buffer.data()), -1);
}

TEST(LxFrame, AnswerResults)
{
    const Bytes good = lxAnswer(0x00, {0x01, 0x02, 0x03});
    // The mask turns the answer mark 0x55 into the request mark 0xAA.
    const Bytes requestMark = corrupted(good, 0, 0x55 ^ 0xAA);
    const Bytes badX = corrupted(good, -2, 0x01);
    const Bytes badY = corrupted(good, -1, 0x01);
    const Bytes truncated(good.begin(), good.end() - 1);
    Bytes oversized = good;
    oversized.push_back(0);
    struct Case {
        const char* name;
        Bytes answer;
        int result;
    };
    // The good frame has 4 + 3 + 2 = 9 bytes. One byte less or more contradicts its length field
    // and gives -2, before the check bytes count. Under six bytes there is no complete frame,
    // which gives -1.
    const Case cases[] = {
        {"success", good, 0},
        {"empty payload", lxAnswer(0x00), 0},
        {"reader status is returned", lxAnswer(0x13, {0x00}), 0x13},
        {"request mark", requestMark, -2},
        {"truncated answer", truncated, -2},
        {"trailing byte", oversized, -2},
        {"corrupted first check byte", badX, -3},
        {"corrupted second check byte", badY, -3},
        {"five bytes are too short", Bytes(good.begin(), good.begin() + 5), -1},
        {"nothing received", {}, -1},
    };
    for (const auto& c : cases) {
        const Bytes buffer = lxFrameBuffer(c.answer);
        EXPECT_EQ(Dovrel::lx_frame::decodeAnswer(buffer.data(), static_cast<int>(c.answer.size())), c.result) << c.name;
    }
}

}  // namespace
