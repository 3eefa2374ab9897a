#include "platform/app_dirs.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vorodor/install_dirs.hpp"

namespace platform {

std::string localAppDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    return {};
}

std::string serviceRunDir()
{
    const std::string appData = localAppDataDir();
    return appData.empty() ? programDir() : appData + "/kelmora/vorodor";
}

std::string programDir()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return ".";
    return exe.parent_path().string();
}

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
    return std::filesystem::is_directory(path, ec);
}

}  // namespace platform
