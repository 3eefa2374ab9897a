/*
 * Exercises the byte buffers through their common interface and then through what sets each
 * storage apart. The parameterised tests run the same edits over an owned heap buffer, a fixed
 * memory block and a bound string, and compare the bytes in use with a literal list. The later
 * tests pin down growth, refusal when a block is full or nothing is bound, and what release and
 * move leave behind.
 */
#include "codec/buffer.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Dovrel::BindBuf;
using Dovrel::IBuffer;
using Dovrel::StdBuf;

// A buffer without storage reports a null pointer, which is turned into an empty vector here so
// that callers can compare contents without a special case.
std::vector<std::uint8_t> bytesOf(const IBuffer& buf)
{
    const std::uint8_t* p = buf.data();
    return p == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(p, p + buf.size());
}

using Bytes = std::vector<std::uint8_t>;

// The generic operations behave the same over every kind of storage that can hold four bytes.
class EveryBuffer : public testing::TestWithParam<int> {
protected:
    // Binding happens on each call, so a test takes the reference once and keeps it. A second call
    // for the memory kind binds the block afresh with size zero, while the string kind still shows
    // whatever the string holds.
    IBuffer& buffer()
    {
        switch (GetParam()) {
            case 0:
                return heap_;
            case 1:
                memory_.bind(block_.data(), block_.size());
                return memory_;
            default:
                text_.bind(string_);
                return text_;
        }
    }

    StdBuf heap_;
    // The bindings point into block_ and string_ and own neither, so these live in the fixture
    // beside them. Eight bytes are enough for the largest content the shared tests build.
    std::array<std::uint8_t, 8> block_{};
    BindBuf memory_;
    std::string string_;
    BindBuf text_;
};

TEST_P(EveryBuffer, EraseAndTruncateCutTheRightBytes)
{
    const std::uint8_t four[] = {1, 2, 3, 4};
    // Lengths are clipped to the bytes that exist: erase(3,9) on four bytes removes just the last
    // one, and erase(4,1) starts at the end and removes nothing, yet both succeed. truncate takes
    // the number of bytes to cut from the end, not the new size, so truncate(1) leaves three.
    struct Case {
        const char* name;
        bool (*op)(IBuffer&);
        Bytes expected;
    } cases[] = {
        {"erase(1,2)", [](IBuffer& b) { return b.erase(1, 2); }, {1, 4}},
        {"erase(3,9)", [](IBuffer& b) { return b.erase(3, 9); }, {1, 2, 3}},
        {"erase(4,1)", [](IBuffer& b) { return b.erase(4, 1); }, {1, 2, 3, 4}},
        {"erase(0,0)", [](IBuffer& b) { return b.erase(0, 0); }, {1, 2, 3, 4}},
        {"erase(0,4)", [](IBuffer& b) { return b.erase(0, 4); }, {}},
        {"erase(2,max)", [](IBuffer& b) { return b.erase(2, 0xFFFFFFFFu); }, {1, 2}},
        {"truncate(9)", [](IBuffer& b) { return b.truncate(9); }, {}},
        {"truncate(1)", [](IBuffer& b) { return b.truncate(1); }, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        IBuffer& b = buffer();
        // Each case starts again from the same four bytes, because the previous operation changed
        // the shared buffer.
        ASSERT_TRUE(b.assign(four, 4)) << c.name;
        EXPECT_TRUE(c.op(b)) << c.name;
        EXPECT_EQ(bytesOf(b), c.expected) << c.name;
    }
}

TEST_P(EveryBuffer, WriteAppendAndFill)
{
    IBuffer& b = buffer();
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.append(std::uint8_t{0xAA}, 2));
    EXPECT_TRUE(b.append(std::int8_t{-1}));
    EXPECT_TRUE(b.append(std::string_view("\x01\x02", 2)));
    EXPECT_EQ(bytesOf(b), (Bytes{0xAA, 0xAA, 0xFF, 0x01, 0x02}));
    // write past the end grows the size to pos + len; nothing/null sources change nothing.
    const std::uint8_t two[] = {7, 8};
    EXPECT_TRUE(b.write(4, two, 2));
    EXPECT_TRUE(b.write(0, nullptr, 5));
    EXPECT_TRUE(b.write(0, two, 0));
    EXPECT_EQ(bytesOf(b), (Bytes{0xAA, 0xAA, 0xFF, 0x01, 7, 8}));
    // Overlapping write moves the bytes.
    EXPECT_TRUE(b.write(1, b.ptr(0), 4));
    // The source is the buffer's own first four bytes, AA AA FF 01, moved up by one. A plain
    // forward copy would overwrite FF before reading it and spread AA over the range.
    EXPECT_EQ(bytesOf(b), (Bytes{0xAA, 0xAA, 0xAA, 0xFF, 0x01, 8}));
    EXPECT_TRUE(b.fill(1, 0x55, 2));
    EXPECT_EQ(bytesOf(b), (Bytes{0xAA, 0x55, 0x55, 0xFF, 0x01, 8}));
    EXPECT_EQ(&b.at(3), b.ptr(3));
    EXPECT_EQ(&static_cast<const IBuffer&>(b).at(3), b.ptr(3));
    EXPECT_EQ(static_cast<const IBuffer&>(b).data(), b.data());
    // fillTail prepares bytes after the end without counting them.
    EXPECT_TRUE(b.fillTail(2, 0x33));
    EXPECT_EQ(b.size(), 6u);
    EXPECT_GE(b.capacity(), 8u);
    // Positions 6 and 7 lie past the size but inside the capacity, so at must reach them although
    // they are not counted.
    EXPECT_EQ(b.at(6), 0x33);
    EXPECT_EQ(b.at(7), 0x33);
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_GE(b.capacity(), 6u);  // clear keeps the storage
}

TEST_P(EveryBuffer, AppendOfItsOwnBytesSurvivesGrowth)
{
    IBuffer& b = buffer();
    ASSERT_TRUE(b.assign("\x01\x02\x03\x04", 4));
    // The source pointer lies inside the storage that may have to be reallocated, so its bytes
    // must still be readable after the growth. The memory kind ends up exactly full at eight
    // bytes.
    EXPECT_TRUE(b.append(b.data(), b.size()));
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST_P(EveryBuffer, SizeOverflowIsRefused)
{
    IBuffer& b = buffer();
    ASSERT_TRUE(b.assign("\x01", 1));
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0, which would pass a simple capacity check. The write
    // and the fill below wrap in the same way, to 0 and 1, and the single byte must survive all
    // three.
    EXPECT_FALSE(b.append(std::uint8_t{0}, 0xFFFFFFFFu));
    EXPECT_FALSE(b.write(0xFFFFFFFFu, "\x01", 1));
    EXPECT_FALSE(b.fill(0xFFFFFFFFu, 0, 2));
    EXPECT_EQ(bytesOf(b), Bytes{1});
}

// The parameter indexes this table, so its order has to follow the switch in buffer().
std::string kindName(const testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"StdBuf", "Memory", "String"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryBuffer, testing::Values(0, 1, 2), kindName);

TEST(BindBuf, MemoryNeverGrowsPastItsBlock)
{
    std::array<std::uint8_t, 4> block{9, 9, 9, 9};
    BindBuf b(block.data(), 4);
    EXPECT_EQ(b.kind(), Dovrel::BindKind::Memory);
    EXPECT_EQ(b.capacity(), 4u);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_FALSE(b.resize(5));
    EXPECT_FALSE(b.reserve(5));
    EXPECT_TRUE(b.reserve(4));
    EXPECT_TRUE(b.append(std::uint8_t{1}, 4));
    EXPECT_FALSE(b.append(std::uint8_t{2}));
    EXPECT_FALSE(b.fillTail(1, 0));
    // Position 3 plus two bytes ends at 5, one past the block. The write is refused as a whole, so
    // the fourth byte keeps its 1.
    EXPECT_FALSE(b.write(3, "\x01\x02", 2));
    EXPECT_EQ(bytesOf(b), (Bytes{1, 1, 1, 1}));
    // resize within the block keeps the content; release only forgets the size.
    EXPECT_TRUE(b.resize(2));
    EXPECT_TRUE(b.resize(4));
    EXPECT_EQ(bytesOf(b), (Bytes{1, 1, 1, 1}));
    b.release();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), block.data());
    // A binding made full, over a block that already holds data.
    BindBuf full(block.data(), 4, 4);
    EXPECT_EQ(full.size(), 4u);
    // A starting size of 9 is cut down to the capacity of 4.
    BindBuf clamped(block.data(), 4, 9);
    EXPECT_EQ(clamped.size(), 4u);
}

TEST(BindBuf, UnboundFailsEverythingThatNeedsStorage)
{
    BindBuf b;
    EXPECT_EQ(b.kind(), Dovrel::BindKind::None);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_FALSE(b.reserve(1));
    EXPECT_FALSE(b.resize(1));
    EXPECT_FALSE(b.append(std::uint8_t{1}));
    EXPECT_FALSE(b.assign("\x01", 1));
    EXPECT_FALSE(b.fill(0, 1, 1));
    EXPECT_TRUE(b.empty());
    // Releasing with nothing bound must simply do nothing.
    b.release();
}

TEST(BindBuf, StringZeroesNewBytesAndShrinksOnRelease)
{
    std::string s = "ab";
    BindBuf b(s);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_TRUE(b.resize(4));
    EXPECT_EQ(s, std::string("ab\0\0", 4));
    EXPECT_TRUE(b.reserve(1000));
    EXPECT_GE(s.capacity(), 1000u);
    EXPECT_GE(b.capacity(), 1000u);
    // The binding has no copy of its own: after the string reallocates, data() must follow it to
    // the new storage.
    EXPECT_EQ(reinterpret_cast<char*>(b.data()), s.data());
    b.release();
    EXPECT_TRUE(s.empty());
    // Clearing alone would keep the thousand reserved bytes. Matching the capacity of a fresh
    // string shows that they were given back.
    EXPECT_EQ(s.capacity(), std::string().capacity());
}

TEST(StdBuf, GrowsExactlyAndFreesOnRelease)
{
    StdBuf b;
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
    for (std::uint32_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(b.append(static_cast<std::uint8_t>(i)));
        // There is no spare room: the fifth append leaves a capacity of 5, so appending byte by
        // byte changes the capacity each time.
        EXPECT_EQ(b.capacity(), i);
    }
    EXPECT_TRUE(b.resize(300));
    EXPECT_EQ(b.capacity(), 300u);
    // reserve never drops bytes in use: it is bounded below by the size.
    EXPECT_TRUE(b.resize(5));
    EXPECT_TRUE(b.reserve(2));
    EXPECT_EQ(b.capacity(), 5u);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2, 3, 4, 5}));
    b.release();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.reserve(0));
    EXPECT_EQ(b.data(), nullptr);
}

TEST(StdBuf, MoveHandsOverTheStorage)
{
    StdBuf a;
    ASSERT_TRUE(a.assign("\x01\x02", 2));
    StdBuf b(std::move(a));
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(bytesOf(b), (Bytes{1, 2}));
    StdBuf c;
    ASSERT_TRUE(c.assign("\x03", 1));
    // The target already owns a byte, which the move has to replace and not append to.
    c = std::move(b);
    EXPECT_EQ(bytesOf(c), (Bytes{1, 2}));
}

}  // namespace
