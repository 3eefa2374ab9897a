/*
 * Maps a request target to a real file below the document root and picks a media type from its
 * extension. resolve() cuts the query, decodes, joins the segments and then checks the canonical
 * result against the root. Decoding comes before splitting, so encoded slashes and dots are
 * treated like plain ones. The final prefix test relies on the constructor having stored the root
 * in canonical form.
 */
#include "server/static_files.hpp"

#include <array>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool decodeUrlPath(std::string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // An escape cut short by the end of the text counts as malformed. For "%2F", hi is 2
            // and lo is 15, giving 47, the slash.
            const int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
            const int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // A NUL would end the path early in system calls that take C strings; a raw one is refused
        // like an encoded one.
        if (c == '\0')
            return false;
        out.push_back(c);
    }
    return true;
}

StaticFiles::StaticFiles(const std::string& root)
{
    std::error_code ec;
    // Fails for a missing folder; root_ then stays empty and resolve() finds nothing.
    const fs::path canonical = fs::canonical(root, ec);
    if (!ec && fs::is_directory(canonical, ec))
        root_ = canonical.string();
}

std::optional<std::string> StaticFiles::resolve(std::string_view target) const
{
    if (root_.empty())
        return std::nullopt;
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    std::string decoded;
    if (path.empty() || path.front() != '/' || !decodeUrlPath(path, decoded))
        return std::nullopt;

    fs::path candidate(root_);
    // Skips the leading slash, which was checked above.
    std::size_t start = 1;
    // Start may equal the size: "/a/" yields "a" and then an empty segment at position 3, which is
    // skipped.
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find('/', start), decoded.size());
        const std::string_view segment(decoded.data() + start, end - start);
        // Tested on decoded text, so "%2e%2e" is refused too.
        if (segment == "..")
            return std::nullopt;
        if (!segment.empty() && segment != ".")
            candidate /= fs::path(std::string(segment));
        start = end + 1;
    }

    std::error_code ec;
    if (fs::is_directory(candidate, ec))
        candidate /= "index.html";
    // The real path must still lie inside the root, whatever links lie on the way.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec)
        return std::nullopt;
    const std::string realText = real.string();
    // The separator test matters: with root "/srv/web", the path "/srv/web2/x" shares the prefix
    // but lies outside. The size test comes first so that the index is valid.
    if (realText.size() <= root_.size() || realText.compare(0, root_.size(), root_) != 0 ||
        realText[root_.size()] != static_cast<char>(fs::path::preferred_separator))
        return std::nullopt;
    // Turns away what is left, such as a device or a folder that is itself called index.html.
    if (!fs::is_regular_file(real, ec))
        return std::nullopt;
    return realText;
}

std::string_view StaticFiles::contentType(std::string_view path)
{
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Type, 16> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".wasm", "application/wasm"},
        {".map", "application/json"},
    }};
    // Compares the end of the path, letter case included: "app.js.map" matches ".map", while
    // "A.PNG" gets the fallback type.
    for (const auto& t : kTypes)
        if (path.size() >= t.extension.size() && path.substr(path.size() - t.extension.size()) == t.extension)
            return t.type;
    return "application/octet-stream";
}
