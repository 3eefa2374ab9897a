/*
 * Splits the card's 192-byte base message into named reply fields. A table gives each field's
 * place and kind; the text is cut at its first NUL, then copied, converted from GBK, or converted
 * and dotted as a date. A field that fails to convert becomes "" and the loop goes on.
 */
#include "idcard/base_msg.hpp"

#include <algorithm>
#include <string_view>

#include "idcard/gbk_text.hpp"

namespace {

enum class FieldKind { Text, Date, Raw };

struct Field {
    const char* key;
    std::size_t offset;
    std::size_t width;
    FieldKind kind;
};

// Each field starts where the previous one ends: birthDay at 44 is 9 wide, so address starts at
// 53. The assert below checks only the end of the last entry, 183 + 9 = 192.
constexpr Field kFields[] = {
    {"name", 0, 31, FieldKind::Text},         {"sex", 31, 3, FieldKind::Text},
    {"nation", 34, 10, FieldKind::Text},      {"birthDay", 44, 9, FieldKind::Date},
    {"address", 53, 71, FieldKind::Text},     {"IDNo", 124, 19, FieldKind::Raw},  // digits and the letter X
    {"department", 143, 31, FieldKind::Text}, {"startDate", 174, 9, FieldKind::Date},
    {"endDate", 183, 9, FieldKind::Date},
};
static_assert(kFields[8].offset + kFields[8].width == kBaseMsgSize);

std::string_view fieldText(const BaseMsg& baseMsg, const Field& field)
{
    const auto* begin = reinterpret_cast<const char*>(baseMsg.data()) + field.offset;
    // Without a NUL the search stops at the field's width, so the text never runs into the next
    // field.
    const auto* end = std::find(begin, begin + field.width, '\0');
    return {begin, static_cast<std::size_t>(end - begin)};
}

bool isDigit(char c)
{
    // A plain comparison accepts negative char values, for which std::isdigit is undefined.
    return c >= '0' && c <= '9';
}

}  // namespace

std::string formatCardDate(const std::string& value)
{
    // Only plain ASCII is cut: a cut inside a multi-byte character would make the reply invalid UTF-8.
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; });
    // The size test comes first because front() needs a non-empty string. "20240131" passes and
    // becomes "2024.01.31".
    if (value.size() != 8 || !isDigit(value.front()) || !ascii)
        return value;
    return value.substr(0, 4) + '.' + value.substr(4, 2) + '.' + value.substr(6, 2);
}

void putBaseMsgFields(const BaseMsg& baseMsg, GbkToUtf8& converter, Json& reply)
{
    std::string text;
    for (const Field& field : kFields) {
        const std::string_view raw = fieldText(baseMsg, field);
        if (field.kind == FieldKind::Raw) {
            reply[field.key] = std::string(raw);
            continue;
        }
        if (!converter.convert(raw, text)) {
            reply[field.key] = "";
            continue;
        }
        reply[field.key] = field.kind == FieldKind::Date ? formatCardDate(text) : text;
    }
}
