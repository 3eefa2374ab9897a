// Any request target against a document root with a file outside it and links in and out: no
// fault, and whatever resolves is a regular file inside the root.
#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/static_files.hpp"

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path base = fs::temp_directory_path() / ("static-path-fuzz-" + std::to_string(::getpid()));
    fs::path root = base / "web";

    Tree()
    {
        fs::create_directories(root / "sub");
        std::ofstream(root / "index.html") << "index";
        std::ofstream(root / "sub" / "page.txt") << "page";
        std::ofstream(base / "secret.txt") << "secret";
        fs::create_symlink(base / "secret.txt", root / "leak.txt");
        fs::create_symlink(base, root / "up");
        fs::create_symlink(root / "sub" / "page.txt", root / "inner.txt");
    }
    ~Tree() { fs::remove_all(base); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Tree tree;
    static const StaticFiles files(tree.root.string());
    static const std::string root = fs::canonical(tree.root).string() + "/";
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const auto file = files.resolve(target);
    if (!file)
        return 0;
    std::error_code ec;
    if (file->compare(0, root.size(), root) != 0 || fs::canonical(*file, ec).string() != *file ||
        !fs::is_regular_file(*file, ec))
        __builtin_trap();
    return 0;
}
