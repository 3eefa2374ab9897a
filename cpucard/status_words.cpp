/*
 * Turns a status word into a sentence for display. text tries the families whose second byte
 * carries a value, then the fixed table, then 61xx, and at last prints both raw bytes, so each
 * word gets some text. Formatted results are views of scratch, which must outlive them and stay
 * unchanged meanwhile.
 */
#include "cpucard/status_words.hpp"

#include <algorithm>

#include <cstdio>

namespace Dovrel::cos_err {

namespace {

struct Entry {
    std::uint16_t word;  // SW1 in the high byte, as the word is written
    const char* text;
};

// Searched from the top by exact word, so families with a variable second byte are handled in text
// instead. 0000 and FFFF are the words of Unsupported and CommunicationFailed.
constexpr Entry kTexts[] = {
    {0x9000, "正常 成功执行"},
    {0x6200, "警告 信息未提供"},
    {0x6281, "警告 回送数据可能错误"},
    {0x6282, "警告 文件长度小于Le"},
    {0x6283, "警告 选中的文件无效或密钥校验错误"},
    {0x6284, "警告 FCI格式与P2指定的不符"},
    {0x6300, "警告 认证失败"},
    {0x6400, "错误 状态标志位没有变"},
    {0x6581, "错误 内存失败"},
    {0x6600, "错误 接收通讯超时"},
    {0x6601, "错误 接收字符奇偶错"},
    {0x6602, "错误 校验和不对"},
    {0x6603, "警告 当前DF文件无FCI"},
    {0x6604, "警告 当前DF下无SF或KF"},
    {0x6700, "错误 Lc错误"},
    {0x6881, "错误 不支持逻辑通道"},
    {0x6882, "错误 不支持安全报文"},
    {0x6884, "错误 不支持命令链"},
    {0x6900, "错误 不能处理"},
    {0x6901, "错误 无效的状态"},
    {0x6981, "错误 命令与文件结构不相容"},
    {0x6982, "错误 权限安全状态不满足"},
    {0x6983, "错误 密钥已锁定"},
    {0x6984, "错误 随机数无效，引用的数据无效"},
    {0x6985, "错误 使用条件不满足"},
    {0x6986, "错误 不满足执行条件或INS错误"},
    {0x6987, "错误 无安全报文MAC丢失"},
    {0x6988, "错误 MAC校验失败,密钥错误"},
    {0x6A80, "错误 数据域参数不正确"},
    {0x6A81, "错误 应用目录临时锁定"},
    {0x6A82, "错误 文件未找到"},
    {0x6A83, "错误 记录未找到"},
    {0x6A84, "错误 文件预留空间不足"},
    {0x6A85, "错误 数据TLV格式错误"},
    {0x6A86, "错误 参数错误"},
    {0x6A88, "错误 密钥未找到"},
    {0x6B00, "错误 参数偏移量错误"},
    {0x6D00, "错误 不支持的指令代码"},
    {0x6E00, "错误 不支持的指令类别"},
    {0x6F00, "错误 数据无效"},
    {0x9301, "错误 资金不足"},
    {0x9302, "错误 MAC无效"},
    {0x9303, "错误 应用目录被永久锁定"},
    {0x9401, "错误 交易金额不足"},
    {0x9402, "错误 交易计数器达到最大值"},
    {0x9403, "错误 密钥索引不支持"},
    {0x9406, "错误 所需MAC不可用"},
    {0x0000, "异常 未知错误"},
    {0x0001, "错误 卡片已永久锁定"},
    {0xFFFF, "异常 通讯失败"},
};

const char* tableText(std::uint16_t word)
{
    for (const Entry& e : kTexts) {
        if (e.word == word)
            return e.text;
    }
    return nullptr;
}

template <typename... Args>
std::string_view format(std::string& scratch, const char* pattern, Args... args)
{
    char text[96];
    const int length = std::snprintf(text, sizeof text, pattern, args...);
    // snprintf returns the length the full text would need, or a negative number on failure; the
    // clamp keeps it within 0 to 95, the bytes `text` can hold before its terminator.
    scratch.assign(text, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
    return scratch;
}

}  // namespace

std::string_view text(SW sw, std::string& scratch)
{
    // The low nibble is the number of tries left: 63 C3 gives 3. 63 00 does not match and is found
    // in the table.
    if (sw.sw1 == 0x63 && (sw.sw2 & 0xF0) == 0xC0)
        return format(scratch, "警告 认证失败,还可重试%u次", unsigned{sw.sw2 & 0x0Fu});
    if (sw.sw1 == 0x6C)
        return format(scratch, "错误 Le长度错误,实际长度为0x%02X", unsigned{sw.sw2});
    // SW1 goes in the high byte to match the table: 6A 86 becomes 6A86, whereas SW::number() would
    // give 866A.
    if (const char* fixed = tableText(static_cast<std::uint16_t>(sw.sw1 << 8 | sw.sw2)))
        return fixed;
    if (sw.sw1 == 0x61)
        return "正常 需要GET RESPONSE继续接收";
    return format(scratch, "异常 未知SW1=0x%02X,SW2=0x%02X", unsigned{sw.sw1}, unsigned{sw.sw2});
}

}  // namespace Dovrel::cos_err
