#include "protocol/json_text.hpp"

#include <charconv>
#include <cstdint>

namespace json_text {

namespace {

using Json = nlohmann::json;

// Deeper texts go to the library, whose parser does not recurse.
constexpr int kMaxDepth = 64;
constexpr std::size_t kIndentStep = 2;
// Eighteen decimal digits always fit a signed 64-bit integer.
constexpr std::ptrdiff_t kMaxDigits = 18;

// The length of the well-formed UTF-8 sequence at `s` (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8Length(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    const auto tail = [&](std::size_t i) { return (s[i] & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && tail(1) ? 2 : 0;
    if (c < 0xF0) {
        if (left < 3 || !tail(1) || !tail(2) || (c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c < 0xF5) {
        if (left < 4 || !tail(1) || !tail(2) || !tail(3) || (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

class Reader {
public:
    explicit Reader(std::string_view text) :
        p_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(p_ + text.size())
    {
    }

    bool document(Json& out)
    {
        skipSpace();
        if (!value(out))
            return false;
        skipSpace();
        return p_ == end_;
    }

private:
    int peek() const { return p_ < end_ ? *p_ : -1; }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    bool value(Json& out)
    {
        switch (peek()) {
            case '{':
                return object(out);
            case '[':
                return array(out);
            case '"':
                out = Json::value_t::string;
                return string(out.get_ref<Json::string_t&>());
            case 't':
                out = true;
                return literal("true");
            case 'f':
                out = false;
                return literal("false");
            case 'n':
                out = nullptr;
                return literal("null");
            default:
                return number(out);
        }
    }

    bool object(Json& out)
    {
        if (++depth_ > kMaxDepth)
            return false;
        ++p_;
        out = Json::value_t::object;
        auto& members = out.get_ref<Json::object_t&>();
        skipSpace();
        if (peek() == '}') {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            if (peek() != '"')
                return false;
            std::string key;
            if (!string(key))
                return false;
            skipSpace();
            if (peek() != ':')
                return false;
            ++p_;
            skipSpace();
            // A repeated key is left to the library, which decides which one counts.
            const auto [member, inserted] = members.try_emplace(std::move(key));
            if (!inserted || !value(member->second))
                return false;
            skipSpace();
            if (p_ == end_)
                return false;
            const unsigned char next = *p_++;
            if (next == '}')
                break;
            if (next != ',')
                return false;
            skipSpace();
        }
        --depth_;
        return true;
    }

    bool array(Json& out)
    {
        if (++depth_ > kMaxDepth)
            return false;
        ++p_;
        out = Json::value_t::array;
        auto& elements = out.get_ref<Json::array_t&>();
        skipSpace();
        if (peek() == ']') {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            if (!value(elements.emplace_back()))
                return false;
            skipSpace();
            if (p_ == end_)
                return false;
            const unsigned char next = *p_++;
            if (next == ']')
                break;
            if (next != ',')
                return false;
            skipSpace();
        }
        --depth_;
        return true;
    }

    // At the opening quote; leaves `p_` after the closing one.
    bool string(std::string& out)
    {
        ++p_;
        const unsigned char* run = p_;
        while (p_ < end_) {
            const unsigned char c = *p_;
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8Length(p_, static_cast<std::size_t>(end_ - p_));
                if (length == 0)
                    return false;
                p_ += length;
                continue;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                ++p_;
                continue;
            }
            out.append(run, p_);
            if (++p_ == end_ || !unescape(*p_, out))
                return false;
            run = ++p_;
        }
        return false;
    }

    // The escapes that stand for one character; \u is the library's.
    static bool unescape(unsigned char c, std::string& out)
    {
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(static_cast<char>(c));
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            default:
                return false;
        }
    }

    // Integers only, as the library types them: negative ones signed, the others unsigned.
    bool number(Json& out)
    {
        const bool negative = peek() == '-';
        if (negative)
            ++p_;
        const unsigned char* digits = p_;
        if (peek() == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        const int next = peek();
        if (p_ == digits || p_ - digits > kMaxDigits || (next >= '0' && next <= '9') || next == '.' || next == 'e' ||
            next == 'E')
            return false;
        std::uint64_t magnitude = 0;
        for (const unsigned char* d = digits; d < p_; ++d)
            magnitude = magnitude * 10 + (*d - '0');
        if (negative)
            out = -static_cast<std::int64_t>(magnitude);
        else
            out = magnitude;
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
    int depth_ = 0;
};

void appendIndent(std::string& text, std::size_t indent)
{
    text.append(indent, ' ');
}

// The library's escapes with raw UTF-8 kept: the two-character forms, else \u00xx in lower case.
bool writeString(std::string_view s, std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    text.push_back('"');
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const std::size_t length = utf8Length(bytes + i, n - i);
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        text.append(s.data() + run, i - run);
        switch (c) {
            case '"':
                text.append("\\\"");
                break;
            case '\\':
                text.append("\\\\");
                break;
            case '\b':
                text.append("\\b");
                break;
            case '\f':
                text.append("\\f");
                break;
            case '\n':
                text.append("\\n");
                break;
            case '\r':
                text.append("\\r");
                break;
            case '\t':
                text.append("\\t");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
                text.append(escape, sizeof escape);
            }
        }
        run = ++i;
    }
    text.append(s.data() + run, n - run);
    text.push_back('"');
    return true;
}

template <class Integer>
void writeInteger(Integer number, std::string& text)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, end);
}

bool writeValue(const Json& value, std::string& text, std::size_t indent)
{
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            if (members.empty()) {
                text.append("{}");
                return true;
            }
            text.append("{\n");
            const std::size_t inner = indent + kIndentStep;
            bool first = true;
            for (const auto& [key, member] : members) {
                if (!first)
                    text.append(",\n");
                first = false;
                appendIndent(text, inner);
                if (!writeString(key, text))
                    return false;
                text.append(": ");
                if (!writeValue(member, text, inner))
                    return false;
            }
            text.push_back('\n');
            appendIndent(text, indent);
            text.push_back('}');
            return true;
        }
        case Json::value_t::array: {
            const auto& elements = value.get_ref<const Json::array_t&>();
            if (elements.empty()) {
                text.append("[]");
                return true;
            }
            text.append("[\n");
            const std::size_t inner = indent + kIndentStep;
            bool first = true;
            for (const auto& element : elements) {
                if (!first)
                    text.append(",\n");
                first = false;
                appendIndent(text, inner);
                if (!writeValue(element, text, inner))
                    return false;
            }
            text.push_back('\n');
            appendIndent(text, indent);
            text.push_back(']');
            return true;
        }
        case Json::value_t::string:
            return writeString(value.get_ref<const Json::string_t&>(), text);
        case Json::value_t::boolean:
            text.append(value.get<bool>() ? "true" : "false");
            return true;
        case Json::value_t::null:
            text.append("null");
            return true;
        case Json::value_t::number_integer:
            writeInteger(value.get<std::int64_t>(), text);
            return true;
        case Json::value_t::number_unsigned:
            writeInteger(value.get<std::uint64_t>(), text);
            return true;
        case Json::value_t::number_float:
            // Rare in messages; the library's shortest round-trip form, which no indent changes.
            text.append(value.dump());
            return true;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

}  // namespace

bool parse(std::string_view text, Json& out)
{
    return Reader(text).document(out);
}

bool dump(const Json& value, std::string& text)
{
    return writeValue(value, text, 0);
}

}  // namespace json_text
