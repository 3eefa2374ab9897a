/*
 * Reads, replaces and removes whole files. Replacing writes a temporary file beside the target and
 * moves it into place only once it is complete, so a failed write leaves the old content alone.
 */
#include "platform/whole_file.hpp"

#include <windows.h>

#include <cerrno>

#include "platform/windows/file_writes.hpp"
#include "platform/windows/wide_text.hpp"

namespace platform {

int readWholeFile(const std::string& path, std::string& text)
{
    text.clear();
    // The sharing flags let other programs keep the file open for reading or writing meanwhile.
    HANDLE file = CreateFileW(windows::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return windows::errnoOf(GetLastError());
    char chunk[8192];
    int error = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
            error = windows::errnoOf(GetLastError());
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (n == 0)
            break;
        text.append(chunk, n);
    }
    CloseHandle(file);
    // The caller gets the whole text or none of it.
    if (error != 0)
        text.clear();
    return error;
}

// The file inherits the access rules of its folder, which under the user's profile admit the user only.
bool replaceFileOwnerOnly(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".tmp";
    // The temporary name is fixed, so a leftover from an interrupted run is cleared away first.
    DeleteFileW(windows::toWide(temp).c_str());
    if (windows::writeNewFile(temp, text) != 0)
        return false;
    if (windows::replaceWith(temp, path) == 0)
        return true;
    DeleteFileW(windows::toWide(temp).c_str());
    return false;
}

int removeFile(const std::string& path)
{
    if (DeleteFileW(windows::toWide(path).c_str()))
        return 0;
    const int error = windows::errnoOf(GetLastError());
    // A file that is already gone counts as removed.
    return error == ENOENT ? 0 : error;
}

}  // namespace platform
