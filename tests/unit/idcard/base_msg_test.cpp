// The base-message layout read from literal GBK bytes, and the date form of the reply.
#include "idcard/base_msg.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "idcard/gbk_text.hpp"

namespace {

void put(BaseMsg& msg, std::size_t offset, std::initializer_list<std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), msg.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put(BaseMsg& msg, std::size_t offset, const char* ascii)
{
    std::memcpy(msg.data() + offset, ascii, std::strlen(ascii));
}

TEST(BaseMsg, FieldsComeFromTheirOffsetsAsUtf8)
{
    BaseMsg msg{};
    put(msg, 0, {0xD5, 0xC5, 0xC8, 0xFD});  // 张三
    put(msg, 31, {0xC4, 0xD0});             // 男
    put(msg, 34, {0xBA, 0xBA});             // 汉
    put(msg, 44, "19900102");
    std::memset(msg.data() + 53, 'A', 71);  // fills its width: no NUL of its own
    put(msg, 124, "11010519900102123X");
    put(msg, 143, {0xB1, 0xB1, 0xBE, 0xA9, 0xCA, 0xD0});  // 北京市
    put(msg, 174, "20200315");
    put(msg, 183, {0xB3, 0xA4, 0xC6, 0xDA});  // 长期

    GbkToUtf8 converter;
    Json reply;
    putBaseMsgFields(msg, converter, reply);

    EXPECT_EQ(reply["name"], "张三");
    EXPECT_EQ(reply["sex"], "男");
    EXPECT_EQ(reply["nation"], "汉");
    EXPECT_EQ(reply["birthDay"], "1990.01.02");
    EXPECT_EQ(reply["address"], std::string(71, 'A'));
    EXPECT_EQ(reply["IDNo"], "11010519900102123X");
    EXPECT_EQ(reply["department"], "北京市");
    EXPECT_EQ(reply["startDate"], "2020.03.15");
    EXPECT_EQ(reply["endDate"], "长期");
    EXPECT_EQ(reply.size(), 9u);
}

TEST(BaseMsg, FieldThatIsNotGbkIsEmptyAndSparesTheOthers)
{
    BaseMsg msg{};
    put(msg, 0, {0xD5, 0xFF});  // a lead byte followed by no valid trail byte
    put(msg, 31, {0xC4, 0xD0});
    put(msg, 183, {0x81});  // a lead byte cut off by the NUL
    GbkToUtf8 converter;
    Json reply;
    putBaseMsgFields(msg, converter, reply);
    EXPECT_EQ(reply["name"], "");
    EXPECT_EQ(reply["sex"], "男");
    EXPECT_EQ(reply["endDate"], "");
}

TEST(BaseMsg, EmptyMessageGivesEmptyFields)
{
    GbkToUtf8 converter;
    Json reply;
    putBaseMsgFields(BaseMsg{}, converter, reply);
    for (const auto& [key, value] : reply.items())
        EXPECT_EQ(value, "") << key;
    EXPECT_EQ(reply.size(), 9u);
}

TEST(BaseMsg, DatesOfEightCharactersStartingWithADigitGetDots)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"20301231", "2030.12.31"}, {"19000101", "1900.01.01"},
        {"长期", "长期"},           {"", ""},
        {"2030123", "2030123"},     {"203012310", "203012310"},
        {"X0301231", "X0301231"},   {"2030年1", "2030年1"},  // eight bytes, but cutting them would split a character
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatCardDate(c.in), c.out) << c.in;
}

}  // namespace
