/*
 * Parses and writes the common part of JSON quickly and declines the rest by returning false, so
 * that the caller can turn to the nlohmann library. Reader moves one cursor over the text and
 * fills the tree in place, taking object members from json_members to use their storage again. In
 * the other direction writeValue walks the tree and writes through Output into the caller's
 * string. Both directions share the UTF-8 check and the table of plain bytes. A false result can
 * leave a partial tree or partial text, which the caller must discard.
 */
#include "protocol/json_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "protocol/json_members.hpp"

namespace json_text {

namespace {

using Json = nlohmann::json;

// Deeper texts go to the library, whose parser does not recurse.
constexpr int kMaxDepth = 64;
// Must equal the indent dumpJson gives the library's serializer, or the layout would depend on
// which of the two wrote the message.
constexpr std::size_t kIndentStep = 2;
// Eighteen decimal digits always fit a signed 64-bit integer.
constexpr std::ptrdiff_t kMaxDigits = 18;

// The length of the well-formed UTF-8 sequence at `s` (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), or 0.
std::size_t utf8Length(const unsigned char* s, std::size_t left)
{
    // The caller guarantees at least one byte. Below, `left` is tested before `tail` reads ahead,
    // so a sequence cut off by the end of the text gives 0 without a read past it.
    const unsigned char c = s[0];
    const auto tail = [&](std::size_t i) { return (s[i] & 0xC0) == 0x80; };
    if (c < 0x80)
        return 1;
    // 0x80 to 0xBF can only continue a sequence, and 0xC0 or 0xC1 could only begin an overlong
    // one.
    if (c < 0xC2)
        return 0;
    if (c < 0xE0)
        return left >= 2 && tail(1) ? 2 : 0;
    if (c < 0xF0) {
        // The second byte settles the special ranges: below A0 after E0 is overlong, above 9F
        // after ED is a surrogate. ED A0 80, which would be U+D800, gives 0.
        if (left < 3 || !tail(1) || !tail(2) || (c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c < 0xF5) {
        // Likewise F0 needs 90 or more to avoid an overlong form, and F4 allows 8F at most: F4 90
        // 80 80 would be U+110000.
        if (left < 4 || !tail(1) || !tail(2) || !tail(3) || (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// ASCII bytes taken and written as they are inside a string: all but controls, the quote and the backslash.
constexpr std::array<bool, 256> kPlainBytes = [] {
    // Bytes from 0x80 up stay false, which sends them to the UTF-8 check in both string loops.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Points into the text without owning it, so the text must outlive the reader. After a false
// result the cursor and the depth are not put back, so a reader serves for one document.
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
        // Only white space may follow the value: `{} x` is declined here.
        return p_ == end_;
    }

private:
    // Bytes are unsigned, so -1 at the end of the text cannot be mistaken for one of them and
    // callers need no separate end check.
    int peek() const { return p_ < end_ ? *p_ : -1; }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word)
    {
        // The length is compared first, so the view cannot run past the end. What follows the word
        // is left to the caller: `nullx` passes here and fails at the `x`.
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
                // A reused member may already hold a string; clearing that one instead of
                // assigning a new one keeps its capacity.
                if (!out.is_string())
                    out = Json::value_t::string;
                out.get_ref<Json::string_t&>().clear();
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
                // The end of the text and stray characters land here too; number finds no digits
                // and declines them.
                return number(out);
        }
    }

    bool object(Json& out)
    {
        // Objects and arrays share this count, so the 65th open level is declined. It is lowered
        // only on success, since a failure ends the whole parse.
        if (++depth_ > kMaxDepth)
            return false;
        ++p_;
        // Recycling leaves an empty object and puts its old members among the spares, where the
        // loop below can pick them up.
        if (out.is_object())
            json_members::recycle(out);
        else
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
            // The spare comes with an empty key but perhaps an old value, which value() below
            // replaces or clears.
            json_members::Member member = json_members::spare();
            if (!string(member.key()))
                return false;
            skipSpace();
            if (peek() != ':')
                return false;
            ++p_;
            skipSpace();
            // A repeated key is left to the library, which decides which one counts.
            const auto inserted = members.insert(std::move(member));
            // The value is parsed straight into its place in the map, after the insert has shown
            // that the key is new.
            if (!inserted.inserted || !value(inserted.position->second))
                return false;
            skipSpace();
            if (p_ == end_)
                return false;
            const unsigned char next = *p_++;
            if (next == '}')
                break;
            if (next != ',')
                return false;
            // The loop goes back to demanding a quote, so a trailing comma as in `{"a":1,}` is
            // declined.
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
        // Unlike an object, an array already in `out` is not recycled but replaced by an empty
        // one.
        out = Json::value_t::array;
        auto& elements = out.get_ref<Json::array_t&>();
        skipSpace();
        if (peek() == ']') {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            // Nothing else is appended to this array until the element is complete, so the
            // reference stays valid during the nested parse. In `[1,]` the second round meets `]`,
            // which is no value, and fails.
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
        // `run` marks the first byte not yet copied, so plain stretches are appended in one piece.
        // For `a\nb` the backslash appends `a`, unescape adds the line feed, and the closing quote
        // appends `b`.
        const unsigned char* run = p_;
        while (p_ < end_) {
            const unsigned char c = *p_;
            if (kPlainBytes[c]) {
                ++p_;
                continue;
            }
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8Length(p_, static_cast<std::size_t>(end_ - p_));
                if (length == 0)
                    return false;
                // The checked sequence stays part of the run and is copied with it.
                p_ += length;
                continue;
            }
            if (c != '\\')
                return false;  // a control character
            out.append(run, p_);
            // The cursor moves to the letter after the backslash, and the end is tested before
            // that letter is read.
            if (++p_ == end_ || !unescape(*p_, out))
                return false;
            run = ++p_;
        }
        // The text ended before a closing quote.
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
        // A leading zero stands alone: in `012` the scan stops after the 0, and the digit that
        // follows gets the number declined.
        if (peek() == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        const int next = peek();
        // Catches a lone minus sign as well as valid numbers this reader does not handle, such as
        // 12.5, 1e3 or one of 19 digits; the library gets those.
        if (p_ == digits || p_ - digits > kMaxDigits || (next >= '0' && next <= '9') || next == '.' || next == 'e' ||
            next == 'E')
            return false;
        // Eighteen digits reach at most 999999999999999999, so neither this sum nor the negation
        // below can overflow.
        std::uint64_t magnitude = 0;
        for (const unsigned char* d = digits; d < p_; ++d)
            magnitude = magnitude * 10 + (*d - '0');
        // The type assigned decides how the value is stored, and so what findField sees. The cast
        // comes before the minus because negating the unsigned number would wrap.
        if (negative)
            out = -static_cast<std::int64_t>(magnitude);
        else
            out = magnitude;
        return true;
    }

    const unsigned char* p_;
    const unsigned char* end_;
    // Objects and arrays open at the cursor.
    int depth_ = 0;
};

// Writes through a pointer into the string's own storage, growing it by doubling: one bounds check per
// piece instead of std::string's per append. `finish` cuts the string to what was written.
class Output {
public:
    explicit Output(std::string& text) :
        text_(text)
    {
        // Not the whole capacity: a buffer that once held a large reply would be cleared each time.
        const std::size_t used = text_.size();
        // New text goes after what the string already holds. From here until finish, the string is
        // longer than its content.
        text_.resize(used + kFirstRoom);
        p_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }
    // A copy would share the string but keep its own pointers, which go stale when the other one
    // grows it.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Needed after a failed write as well, or the unused room would stay in the string as null
    // characters.
    void finish() { text_.resize(static_cast<std::size_t>(p_ - text_.data())); }

    // Room for n more bytes.
    void need(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - p_) >= n)
            return;
        // The position is kept as an offset because the resize may move the storage, after which
        // both pointers are set again.
        const std::size_t used = static_cast<std::size_t>(p_ - text_.data());
        // Doubling alone may not be enough: with 250 of 256 bytes used and 300 wanted, the size
        // becomes 550, not 512.
        text_.resize(std::max(text_.size() * 2, used + n));
        p_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    // The unchecked writes: the caller has asked for the room.
    void raw(char c) { *p_++ = c; }
    void raw(const char* bytes, std::size_t n)
    {
        std::memcpy(p_, bytes, n);
        p_ += n;
    }

    void put(char c)
    {
        need(1);
        raw(c);
    }
    void put(std::string_view bytes)
    {
        need(bytes.size());
        raw(bytes.data(), bytes.size());
    }

    void indent(std::size_t n)
    {
        static constexpr std::string_view kSpaces = "                                ";
        // Room for the whole indent is asked for once, so the pieces below can use the unchecked
        // writes.
        need(n);
        for (; n > kSpaces.size(); n -= kSpaces.size())
            raw(kSpaces.data(), kSpaces.size());
        raw(kSpaces.data(), n);
    }

private:
    static constexpr std::size_t kFirstRoom = 256;

    std::string& text_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

void writeEscape(unsigned char c, Output& out)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.need(6);
    switch (c) {
        case '"':
            out.raw("\\\"", 2);
            return;
        case '\\':
            out.raw("\\\\", 2);
            return;
        case '\b':
            out.raw("\\b", 2);
            return;
        case '\f':
            out.raw("\\f", 2);
            return;
        case '\n':
            out.raw("\\n", 2);
            return;
        case '\r':
            out.raw("\\r", 2);
            return;
        case '\t':
            out.raw("\\t", 2);
            return;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.raw(escape, sizeof escape);
        }
    }
}

// The library's escapes with raw UTF-8 kept: the two-character forms, else \u00xx in lower case.
bool writeString(std::string_view s, Output& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // Room for the quotes and a string without escapes, the usual case, in one check.
    out.need(n + 2);
    out.raw('"');
    // As in the reader, `run` is the start of the stretch not yet written.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = bytes[i];
        if (kPlainBytes[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8Length(bytes + i, n - i);
            // Invalid UTF-8 stops the whole dump, with the opening quote already written.
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        // Escapes make the text longer than the room asked for above, so from the first one on the
        // checked writes are needed.
        out.put(s.substr(run, i - run));
        writeEscape(c, out);
        run = ++i;
    }
    // After an escape `run` is at least 1, even if the escape was the first byte, so 0 means there
    // was none.
    if (run == 0) {
        // No escape: the room asked for above still holds.
        out.raw(s.data(), n);
        out.raw('"');
        return true;
    }
    out.put(s.substr(run));
    out.put('"');
    return true;
}

template <class Integer>
void writeInteger(Integer number, Output& out)
{
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars cannot run out of room and its error is not checked.
    constexpr std::size_t kDigits = 24;
    char digits[kDigits];
    const auto end = std::to_chars(digits, digits + kDigits, number).ptr;
    out.put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// `indent` is the column of the line the value starts on. A container puts its contents two
// further in and its closing bracket back at `indent`: for `{"a":[1]}` the 1 stands at column 4,
// the `]` at 2 and the `}` at 0.
bool writeValue(const Json& value, Output& out, std::size_t indent)
{
    switch (value.type()) {
        case Json::value_t::object: {
            const auto& members = value.get_ref<const Json::object_t&>();
            if (members.empty()) {
                out.put("{}");
                return true;
            }
            out.put("{\n");
            const std::size_t inner = indent + kIndentStep;
            bool first = true;
            // The object is an ordered map, so walking it gives the keys in sorted order.
            for (const auto& [key, member] : members) {
                if (!first)
                    out.put(",\n");
                first = false;
                out.indent(inner);
                if (!writeString(key, out))
                    return false;
                // The value starts on the key's line, so `inner` is the indent it closes at.
                out.put(": ");
                if (!writeValue(member, out, inner))
                    return false;
            }
            out.put('\n');
            out.indent(indent);
            out.put('}');
            return true;
        }
        case Json::value_t::array: {
            const auto& elements = value.get_ref<const Json::array_t&>();
            if (elements.empty()) {
                out.put("[]");
                return true;
            }
            out.put("[\n");
            const std::size_t inner = indent + kIndentStep;
            bool first = true;
            for (const auto& element : elements) {
                if (!first)
                    out.put(",\n");
                first = false;
                out.indent(inner);
                if (!writeValue(element, out, inner))
                    return false;
            }
            out.put('\n');
            out.indent(indent);
            out.put(']');
            return true;
        }
        case Json::value_t::string:
            return writeString(value.get_ref<const Json::string_t&>(), out);
        case Json::value_t::boolean:
            out.put(value.get<bool>() ? "true" : "false");
            return true;
        case Json::value_t::null:
            out.put("null");
            return true;
        case Json::value_t::number_integer:
            writeInteger(value.get<std::int64_t>(), out);
            return true;
        // Kept apart from the signed case so that numbers above the signed maximum do not turn
        // negative.
        case Json::value_t::number_unsigned:
            writeInteger(value.get<std::uint64_t>(), out);
            return true;
        case Json::value_t::number_float:
            // Rare in messages; the library's shortest round-trip form, which no indent changes.
            out.put(value.dump());
            return true;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            // Makes dumpJson fall back to the library for the whole message.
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
    // Appends to `text`, so a caller who wants only this value clears it first, as dumpJson does.
    Output out(text);
    const bool written = writeValue(value, out, 0);
    out.finish();
    return written;
}

}  // namespace json_text
