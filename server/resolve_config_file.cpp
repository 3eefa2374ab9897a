/*
 * Tries a name in several places in turn and rewrites the caller's string when a joined path is
 * found.
 */
#include "server/resolve_config_file.hpp"

#include <filesystem>
#include <system_error>

namespace {

bool exists(const std::string& path)
{
    std::error_code ec;
    // With the error_code overload, a failed lookup counts as not found instead of throwing.
    return std::filesystem::exists(path, ec);
}

}  // namespace

bool resolveConfigFile(std::string& path, const ConfigFileDirs& dirs)
{
    if (path.empty())
        return false;
    if (exists(path))
        return true;
    for (const std::string* dir : {&dirs.programDir, &dirs.runDir}) {
        // Joining with an empty folder would make "a.pem" into "/a.pem".
        if (dir->empty())
            continue;
        std::string joined = *dir + "/" + path;
        if (exists(joined)) {
            path = std::move(joined);
            return true;
        }
    }
    return false;
}
