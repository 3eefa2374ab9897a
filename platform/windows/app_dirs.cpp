/*
 * Finds the folders for the program's files: the user's local application data, a run folder below
 * it, and the executable's own folder as the fallback.
 */
#include "platform/app_dirs.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace platform {

std::string localAppDataDir()
{
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK)
        path = windows::fromWide(folder);
    // The shell allocates the path and the caller frees it, also after a failure; null is
    // accepted.
    CoTaskMemFree(folder);
    return path;
}

std::string serviceRunDir()
{
    const std::string appData = localAppDataDir();
    return appData.empty() ? programDir() : appData + "\\kelmora\\vorodor";
}

std::string programDir()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0)
            return ".";
        // A result equal to the buffer size means the path was cut, so the buffer doubles, from
        // 260 to 520 and so on, until it fits.
        if (size < path.size())
            return windows::fromWide(std::filesystem::path(std::wstring(path.data(), size)).parent_path().wstring());
        path.resize(path.size() * 2);
    }
}

}  // namespace platform
