/*
 * Builds resource paths from the program's directory, preferring a local web folder over the
 * installed one.
 */
#include "platform/app_dirs.hpp"

#include <filesystem>
#include <system_error>

#include "vorodor/install_dirs.hpp"

namespace platform {

std::string webRoot()
{
    const std::string local = programDir() + "/web";
    std::error_code ec;
    if (std::filesystem::is_directory(local, ec))
        return local;
    return programDir() + "/" + vorodor::kInstalledWebDir;
}

std::string installedLibraryDir()
{
    return programDir() + "/" + vorodor::kInstalledLibraryDir;
}

bool makeDirectories(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Checked separately because create_directories returns false for a directory that already
    // exists.
    return std::filesystem::is_directory(path, ec);
}

}  // namespace platform
