#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

// Windows locks are mandatory: a lock on the bytes of the file would keep other processes from reading
// the pid in it. The lock is taken on one byte far beyond any content instead.
constexpr DWORD kLockOffsetHigh = 0x40000000;

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition)
{
    return CreateFileW(windows::toWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lockByte(HANDLE file, DWORD flags)
{
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
}

}  // namespace

FileLock::~FileLock()
{
    release();
}

bool FileLock::acquire(const std::string& path)
{
    release();
    error_ = 0;
    HANDLE file = openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = windows::errnoOf(GetLastError());
        return false;
    }
    if (!lockByte(file, LOCKFILE_EXCLUSIVE_LOCK)) {
        const DWORD error = GetLastError();
        error_ = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 0 : windows::errnoOf(error);
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    path_ = path;
    return true;
}

void FileLock::release()
{
    if (held()) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing drops the lock
        handle_ = kNoHandle;
    }
}

// Deleted while the lock is held (the handle shares deletion): the file goes when that handle closes.
// Should a reader have it open just then without sharing deletion, it is deleted after the release.
void FileLock::removeAndRelease()
{
    if (!held())
        return;
    const std::wstring path = windows::toWide(path_);
    const bool deleted = DeleteFileW(path.c_str()) != 0;
    release();
    if (!deleted)
        DeleteFileW(path.c_str());
}

bool FileLock::replaceContent(const std::string& text)
{
    if (!held())
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER start{};
    DWORD written = 0;
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
           WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool FileLock::isLocked(const std::string& path)
{
    HANDLE file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool locked = !lockByte(file, 0);
    CloseHandle(file);
    return locked;
}

}  // namespace platform
