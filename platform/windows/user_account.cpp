/*
 * Looks up the user name, host name and home folder, each with a fallback. The names end in fixed
 * words and are never empty by default, while the home folder is empty if both the environment and
 * the system lookup fail.
 */
#include "platform/user_account.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <lmcons.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

namespace platform {

std::string userName()
{
    // UNLEN does not count the terminator.
    wchar_t name[UNLEN + 1] = {};
    DWORD size = UNLEN + 1;
    if (GetUserNameW(name, &size) && name[0] != L'\0')
        return windows::fromWide(name);
    return "user";
}

std::string hostName()
{
    wchar_t name[256] = {};
    DWORD size = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) && name[0] != L'\0')
        return windows::fromWide(name);
    return "localhost";
}

std::string homeDir()
{
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return profile;
    PWSTR folder = nullptr;
    std::string path;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder) == S_OK)
        path = windows::fromWide(folder);
    // Needed after a failed lookup as well; a null pointer is accepted.
    CoTaskMemFree(folder);
    return path;
}

}  // namespace platform
