/*
 * Converts text between a few named encodings by way of UTF-16: decode turns the input into a wide
 * string and encode turns that into the target bytes. The conversion is strict, so malformed input
 * or a character the target lacks fails the whole text and leaves the output empty. An unknown
 * encoding name does not fail the constructor; available() reports it and convert() then returns
 * false. The wide buffer is shared by successive calls, so one converter must not be used by two
 * threads at once.
 */
#include "platform/text_conversion.hpp"

#include <windows.h>

#include <cstring>
#include <optional>

namespace platform {

namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be, Ucs2Le, Gbk };

constexpr UINT kGbkCodePage = 936;

std::optional<Encoding> encodingNamed(const char* name)
{
    struct Entry {
        const char* name;
        Encoding encoding;
    };
    static constexpr Entry kNames[] = {
        {"UTF-8", Encoding::Utf8},       {"UTF8", Encoding::Utf8},     {"UTF-16LE", Encoding::Utf16Le},
        {"UTF-16BE", Encoding::Utf16Be}, {"UCS-2LE", Encoding::Ucs2Le}, {"GBK", Encoding::Gbk},
        {"CP936", Encoding::Gbk},
    };
    // Case is ignored, so "utf-8" matches too.
    for (const auto& entry : kNames)
        if (_stricmp(entry.name, name) == 0)
            return entry.encoding;
    return std::nullopt;
}

bool isHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Every surrogate in a pair (or none at all where surrogates are refused).
bool wellFormed(const std::wstring& text, bool surrogatesAllowed)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // With pairs allowed, D83D DE00 is accepted and its second half skipped. With pairs
        // refused, or with a high half at the very end, the next branch rejects the text.
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1]) && surrogatesAllowed)
            ++i;
        else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i]))
            return false;
    }
    return true;
}

bool decodeCodePage(UINT codePage, std::string_view in, std::wstring& out)
{
    // The first call only measures and the second fills. MB_ERR_INVALID_CHARS makes malformed
    // bytes an error instead of replacing them.
    const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                                         nullptr, 0);
    if (size <= 0)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(),
                               size) == size;
}

bool decode(Encoding from, std::string_view in, std::wstring& out)
{
    switch (from) {
        case Encoding::Utf8:
            return decodeCodePage(CP_UTF8, in, out);
        case Encoding::Gbk:
            return decodeCodePage(kGbkCodePage, in, out);
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
        case Encoding::Ucs2Le: {
            // Each unit takes two bytes, so an odd length means a truncated text.
            if (in.size() % 2 != 0)
                return false;
            const bool bigEndian = from == Encoding::Utf16Be;
            out.resize(in.size() / 2);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Without the unsigned cast, bytes from 0x80 up could be sign-extended and spoil
                // the other half of the unit.
                const auto first = static_cast<unsigned char>(in[2 * i]);
                const auto second = static_cast<unsigned char>(in[2 * i + 1]);
                // The bytes AC 20 in little-endian order and 20 AC in big-endian order both give
                // 0x20AC.
                out[i] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
            }
            // UCS-2 has no surrogate pairs, so for it any surrogate is an error.
            return wellFormed(out, from != Encoding::Ucs2Le);
        }
    }
    return false;
}

bool encodeCodePage(UINT codePage, const std::wstring& in, std::string& out)
{
    // UTF-8 refuses what cannot be encoded; GBK says whether it had to put in its default character.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    // For UTF-8 Windows demands a null pointer here and fails the call otherwise.
    BOOL* usedDefault = codePage == CP_UTF8 ? nullptr : &defaulted;
    const int size = WideCharToMultiByte(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0,
                                         nullptr, usedDefault);
    // The measuring call already sets the flag, so a character missing from GBK is caught before
    // anything is written.
    if (size <= 0 || defaulted)
        return false;
    out.resize(static_cast<std::size_t>(size));
    return WideCharToMultiByte(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(), size, nullptr,
                               usedDefault) == size &&
           !defaulted;
}

bool encode(Encoding to, const std::wstring& in, std::string& out)
{
    switch (to) {
        case Encoding::Utf8:
            return encodeCodePage(CP_UTF8, in, out);
        case Encoding::Gbk:
            return encodeCodePage(kGbkCodePage, in, out);
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
        case Encoding::Ucs2Le: {
            // Only UCS-2 needs a check: the wide text comes from decode, which lets through
            // well-formed UTF-16 only, but that may contain pairs.
            if (to == Encoding::Ucs2Le && !wellFormed(in, false))
                return false;
            const bool bigEndian = to == Encoding::Utf16Be;
            out.resize(in.size() * 2);
            for (std::size_t i = 0; i < in.size(); ++i) {
                const auto unit = static_cast<unsigned>(in[i]);
                out[2 * i] = static_cast<char>(bigEndian ? unit >> 8 : unit & 0xFF);
                out[2 * i + 1] = static_cast<char>(bigEndian ? unit & 0xFF : unit >> 8);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

struct TextConverter::State {
    // Both are empty when the name given is not in the table.
    std::optional<Encoding> to;
    std::optional<Encoding> from;
    std::wstring wide;  // kept between texts
};

// The size argument is ignored, since the wide buffer grows as needed.
TextConverter::TextConverter(const char* to, const char* from, std::size_t) :
    state_(std::make_unique<State>(State{encodingNamed(to), encodingNamed(from), {}}))
{
}

TextConverter::~TextConverter() = default;

bool TextConverter::available() const
{
    return state_->to && state_->from;
}

bool TextConverter::convert(std::string_view in, std::string& out)
{
    out.clear();
    if (!available())
        return false;
    // Must come before decoding, because the code page functions report a zero length as a
    // failure.
    if (in.empty())
        return true;
    // Encoding runs only after a successful decode. It may have filled part of the output before
    // failing, hence the clear.
    if (!decode(*state_->from, in, state_->wide) || !encode(*state_->to, state_->wide, out)) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace platform
