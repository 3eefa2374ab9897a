/*
 * Writes a new file through to the disk and moves a finished file over another, turning Windows
 * errors into errno values. Called in that order, the two replace a file without exposing a
 * half-written one.
 */
#include "platform/windows/file_writes.hpp"

#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace platform::windows {

int writeNewFile(const std::string& path, const std::string& text)
{
    HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    // Returns before the clean-up below, so a file that already existed is not deleted.
    if (file == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    int error = 0;
    std::size_t done = 0;
    while (error == 0 && done < text.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so the text goes out in pieces of at most 1 MiB: 2.5 MiB
        // takes three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0)
            error = errnoOf(GetLastError());
        done += written;
    }
    if (error == 0 && !FlushFileBuffers(file))
        error = errnoOf(GetLastError());
    CloseHandle(file);
    // The handle shares nothing, so it has to be closed before the file can be deleted.
    if (error != 0)
        DeleteFileW(toWide(path).c_str());
    return error;
}

int replaceWith(const std::string& from, const std::string& to)
{
    if (MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return errnoOf(GetLastError());
}

}  // namespace platform::windows
