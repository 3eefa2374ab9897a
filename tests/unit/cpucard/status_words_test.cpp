// Status-word texts: every fixed text by the number a page sends, and each formatted rule.
#include <gtest/gtest.h>

#include <string>

#include "cpucard/status_words.hpp"

using Dovrel::cos_err::SW;
using Dovrel::cos_err::text;

namespace {

// Checks the text chosen for a card status word, starting from the single number a page sends.
// Each case passes through textOf, which splits the number with SW::fromNumber and copies what
// text returns into an owned string. The copy is made while scratch still exists, so a text that
// refers into scratch stays valid for the caller. One test pins the byte order of the number, one
// walks the fixed table, and one covers the texts built from SW2 and the fallback for unknown
// pairs.
std::string textOf(std::uint16_t number)
{
    std::string scratch;
    return std::string(text(SW::fromNumber(number), scratch));
}

TEST(StatusWords, NumbersAreSw1PlusTwoHundredFiftySixTimesSw2)
{
    // SW1 is the low byte, the reverse of how a status word is usually written: 34410 is 0x866A,
    // so SW1 is 0x6A and SW2 is 0x86.
    EXPECT_EQ(SW::fromNumber(144), (SW{0x90, 0x00}));
    EXPECT_EQ(SW::fromNumber(34410), (SW{0x6A, 0x86}));
    EXPECT_EQ((SW{0xFF, 0xFF}).number(), 65535);
    EXPECT_EQ((SW{0x63, 0xC3}).number(), 50019);
}

TEST(StatusWords, EveryFixedText)
{
    struct Row {
        std::uint8_t sw1, sw2;
        const char* text;
    };
    const Row rows[] = {
        {0x90, 0x00, "正常 成功执行"},
        {0x62, 0x00, "警告 信息未提供"},
        {0x62, 0x81, "警告 回送数据可能错误"},
        {0x62, 0x82, "警告 文件长度小于Le"},
        {0x62, 0x83, "警告 选中的文件无效或密钥校验错误"},
        {0x62, 0x84, "警告 FCI格式与P2指定的不符"},
        {0x63, 0x00, "警告 认证失败"},
        {0x64, 0x00, "错误 状态标志位没有变"},
        {0x65, 0x81, "错误 内存失败"},
        {0x66, 0x00, "错误 接收通讯超时"},
        {0x66, 0x01, "错误 接收字符奇偶错"},
        {0x66, 0x02, "错误 校验和不对"},
        {0x66, 0x03, "警告 当前DF文件无FCI"},
        {0x66, 0x04, "警告 当前DF下无SF或KF"},
        {0x67, 0x00, "错误 Lc错误"},
        {0x68, 0x81, "错误 不支持逻辑通道"},
        {0x68, 0x82, "错误 不支持安全报文"},
        {0x68, 0x84, "错误 不支持命令链"},
        {0x69, 0x00, "错误 不能处理"},
        {0x69, 0x01, "错误 无效的状态"},
        {0x69, 0x81, "错误 命令与文件结构不相容"},
        {0x69, 0x82, "错误 权限安全状态不满足"},
        {0x69, 0x83, "错误 密钥已锁定"},
        {0x69, 0x84, "错误 随机数无效，引用的数据无效"},
        {0x69, 0x85, "错误 使用条件不满足"},
        {0x69, 0x86, "错误 不满足执行条件或INS错误"},
        {0x69, 0x87, "错误 无安全报文MAC丢失"},
        {0x69, 0x88, "错误 MAC校验失败,密钥错误"},
        {0x6A, 0x80, "错误 数据域参数不正确"},
        {0x6A, 0x81, "错误 应用目录临时锁定"},
        {0x6A, 0x82, "错误 文件未找到"},
        {0x6A, 0x83, "错误 记录未找到"},
        {0x6A, 0x84, "错误 文件预留空间不足"},
        {0x6A, 0x85, "错误 数据TLV格式错误"},
        {0x6A, 0x86, "错误 参数错误"},
        {0x6A, 0x88, "错误 密钥未找到"},
        {0x6B, 0x00, "错误 参数偏移量错误"},
        {0x6D, 0x00, "错误 不支持的指令代码"},
        {0x6E, 0x00, "错误 不支持的指令类别"},
        {0x6F, 0x00, "错误 数据无效"},
        {0x93, 0x01, "错误 资金不足"},
        {0x93, 0x02, "错误 MAC无效"},
        {0x93, 0x03, "错误 应用目录被永久锁定"},
        {0x94, 0x01, "错误 交易金额不足"},
        {0x94, 0x02, "错误 交易计数器达到最大值"},
        {0x94, 0x03, "错误 密钥索引不支持"},
        {0x94, 0x06, "错误 所需MAC不可用"},
        {0x00, 0x00, "异常 未知错误"},
        {0x00, 0x01, "错误 卡片已永久锁定"},
        {0xFF, 0xFF, "异常 通讯失败"},
    };
    for (const Row& r : rows) {
        // The sum is done in int and peaks at 255 + 256 * 255 = 65535, so the cast to 16 bits
        // loses nothing.
        EXPECT_EQ(textOf(static_cast<std::uint16_t>(r.sw1 + 256 * r.sw2)), r.text)
            << std::hex << int{r.sw1} << " " << int{r.sw2};
    }
}

TEST(StatusWords, FormattedRules)
{
    struct Case {
        std::uint16_t number;
        const char* text;
    };
    // The hex literals read SW2 first: 0xC063 is the pair 63 C0. The retry count is the low nibble
    // of SW2 in decimal, while the length after 6C is SW2 as two upper-case hex digits.
    const Case cases[] = {
        {50019, "警告 认证失败,还可重试3次"},      // 63 C3
        {0xC063, "警告 认证失败,还可重试0次"},     // 63 C0
        {0xCF63, "警告 认证失败,还可重试15次"},    // 63 CF
        {0xB363, "异常 未知SW1=0x63,SW2=0xB3"},    // 63 B3: neither the counter nor the table
        {4204, "错误 Le长度错误,实际长度为0x10"},  // 6C 10
        {0x006C, "错误 Le长度错误,实际长度为0x00"}, {0xFF6C, "错误 Le长度错误,实际长度为0xFF"},
        {8289, "正常 需要GET RESPONSE继续接收"},                                           // 61 20
        {0x0061, "正常 需要GET RESPONSE继续接收"},  {4660, "异常 未知SW1=0x34,SW2=0x12"},  // 34 12
        {0x0190, "异常 未知SW1=0x90,SW2=0x01"},  // 90 01: only 90 00 is in the table
        {0x8A6A, "异常 未知SW1=0x6A,SW2=0x8A"},     {0x00FF, "异常 未知SW1=0xFF,SW2=0x00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(c.number), c.text) << c.number;
}

}  // namespace
