/*
 * Resolves the per-user data folder from the environment and the program's folder from
 * /proc/self/exe, which stands in when no data folder is known.
 */
#include "platform/app_dirs.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string localAppDataDir()
{
    // An empty variable counts as unset.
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
    // Without the link, paths become relative to the working directory.
    if (ec)
        return ".";
    return exe.parent_path().string();
}

}  // namespace platform
