/*
 * Builds the Chinese detail text of an activation from its ATS and UID. The option, version and
 * vendor bytes are taken from fixed ATS positions through atsByte, so a short ATS shows zeros
 * instead of being read past its end. The result is limited to 500 bytes and then trimmed to whole
 * UTF-8 characters.
 */
#include "rf/cpucard/ats_detail.hpp"

#include <cstdio>

#include "codec/hex.hpp"

namespace {

constexpr std::size_t kMaxText = 500;

unsigned bit(std::uint8_t byte, int index)
{
    return (byte >> index) & 1u;
}

// A text cut at the size limit may end inside a UTF-8 sequence: that sequence goes.
std::string wholeCharacters(const char* text)
{
    std::string out(text);
    std::size_t start = out.size();
    // Steps back over continuation bytes (10xxxxxx) to find the lead byte of the last character.
    while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return out;
    const auto lead = static_cast<unsigned char>(out[start - 1]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // If 支 (E6 94 AF) is cut after E6 94, the lead E6 calls for 3 bytes but only 2 are there, so
    // both are dropped.
    if (out.size() - (start - 1) < length)
        out.resize(start - 1);
    return out;
}

}  // namespace

std::uint8_t atsByte(const Dovrel::IBuffer& ats, std::uint32_t index)
{
    return index < ats.size() ? ats.data()[index] : 0;
}

std::uint32_t uidCardNumber(const std::uint8_t* uid, std::uint32_t uidLength)
{
    std::uint8_t bytes[4] = {};
    // For the 7-byte UID 04 11 22 33 44 55 66 the start is 3, the bytes taken are 33 44 55 66 and
    // the number is 0x66554433. A UID shorter than 4 bytes leaves the upper bytes 0.
    const std::uint32_t start = uidLength < 5 ? 0 : uidLength - 4;
    for (std::uint32_t i = 0; i < 4 && start + i < uidLength; ++i)
        bytes[i] = uid[start + i];
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

std::string atsDetailText(const Dovrel::IBuffer& ats, const std::uint8_t* uid, std::uint32_t uidLength)
{
    if (ats.empty())
        return "未复位激活 无详细信息";
    std::string atsText;
    for (std::uint32_t i = 0; i < ats.size(); ++i) {
        // Room for a space, two hex digits and the terminator.
        char byte[4];
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", ats.data()[i]);
        atsText += byte;
    }
    std::string uidText;
    Dovrel::bufToHex(uid, uidLength, uidText);
    const std::uint8_t t0 = atsByte(ats, 1);
    const std::uint8_t ta = atsByte(ats, 2);
    const std::uint8_t tc = atsByte(ats, 4);
    const std::uint8_t version = atsByte(ats, 5);
    char text[kMaxText + 1];
    std::snprintf(text, sizeof text,
                  "当前复位激活详细信息\nATS数据:%s\n兼容卡号:%010u 芯片UID:%s 厂商码:%02X COS版本:%u.%u\n"
                  "格式选项 TA=%u TB=%u TC=%u RFU=%u 接口选项 NAD%s CID%s\n"
                  "编码选项 DR2=%u DR4=%u DR8=%u RFU=%u DS2=%u DS4=%u DS8=%u PICC=%u\n",
                  atsText.c_str(), uidCardNumber(uid, uidLength), uidText.c_str(), atsByte(ats, 6),
                  static_cast<unsigned>(version >> 4), static_cast<unsigned>(version & 0x0F), bit(t0, 4), bit(t0, 5),
                  bit(t0, 6), bit(t0, 7), bit(tc, 0) ? "支持" : "不支持", bit(tc, 1) ? "支持" : "不支持", bit(ta, 0),
                  bit(ta, 1), bit(ta, 2), bit(ta, 3), bit(ta, 4), bit(ta, 5), bit(ta, 6), bit(ta, 7));
    // snprintf counts bytes and not characters, so a long ATS can push the cut into the middle of
    // a Chinese character.
    return wholeCharacters(text);
}
