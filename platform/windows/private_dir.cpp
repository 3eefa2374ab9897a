/*
 * Makes a directory that only the current user may enter, or takes over an existing one and
 * replaces its access list. Missing parents are created first and keep ordinary inherited rules;
 * then the directory is created, checked to be a real one, and only then restricted. Zero means
 * success, any other result is an error code.
 */
#include "platform/private_dir.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

// Full control for this user alone, inherited by what is made inside, and nothing from the parent:
// the Windows form of mode 0700.
int restrictToCurrentUser(const std::wstring& path)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return windows::errnoOf(GetLastError());
    // TokenUser returns the structure followed by the SID it points to, so there must be room
    // behind it for the longest SID.
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    const bool haveUser = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
    CloseHandle(token);
    if (!haveUser)
        return windows::errnoOf(GetLastError());
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
        return windows::errnoOf(GetLastError());
    // P blocks entries from the parent, OICI passes this entry on to files and folders inside, and
    // FA is full file access.
    const std::wstring descriptorText = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return windows::errnoOf(GetLastError());
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // The list lies inside the descriptor, so the descriptor may be freed only after this call.
    const DWORD rc = SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return rc == ERROR_SUCCESS ? 0 : windows::errnoOf(rc);
}

}  // namespace

int makePrivateDirectory(const std::string& path)
{
    const std::wstring wide = windows::toWide(path);
    std::error_code ec;
    const auto parent = std::filesystem::path(wide).parent_path();
    // The outcome in ec is not looked at: if a parent is still missing, CreateDirectoryW fails and
    // reports it.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    // An existing name is no error yet. It may belong to a plain file, which the attribute check
    // below turns away.
    if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return windows::errnoOf(GetLastError());
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windows::errnoOf(GetLastError());
    // A link or junction in its place could lead the files anywhere.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ENOTDIR;
    return restrictToCurrentUser(wide);
}

}  // namespace platform
