#pragma once
// Files under the document root, and nothing outside it: no "..", no absolute path, no symlink escape.
#include <optional>
#include <string>
#include <string_view>

class StaticFiles {
public:
    // `root` is the program directory's web/ folder; it need not exist.
    explicit StaticFiles(const std::string& root);

    // The file a request target names, or nothing when it is missing, not a regular file, or would
    // leave the root. A directory stands for its index.html.
    std::optional<std::string> resolve(std::string_view target) const;

    static std::string_view contentType(std::string_view path);

private:
    std::string root_;  // canonical, without a trailing slash; empty when the folder is missing
};

// Percent-decoding of a URL path; false for a malformed escape or an encoded NUL.
bool decodeUrlPath(std::string_view in, std::string& out);
