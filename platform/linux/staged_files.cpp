/*
 * Replaces a group of files in two steps: stage writes each text to a temporary file beside its
 * target, and commit renames them into place in staging order. When a rename fails, files already
 * renamed keep their new content and the remaining temporaries are removed. Destruction discards
 * what was not committed.
 */
#include "platform/staged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

int makeFolder(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        return 0;
    std::error_code ec;
    // An existing folder keeps its mode; only one created here is narrowed to its owner.
    if (std::filesystem::is_directory(folder, ec))
        return 0;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return ec.value();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    return 0;
}

int writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would loop without progress, so it becomes EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

StagedFiles::~StagedFiles()
{
    discard();
}

int StagedFiles::stage(const std::string& path, const std::string& text, mode_t mode)
{
    if (const int error = makeFolder(path); error != 0)
        return error;
    // In the target's own folder, so the later rename does not cross filesystems.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(fd, text);
    // Synced before any rename, so a target is not replaced by data still unwritten.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    entries_.push_back({std::move(temp), path});
    return 0;
}

int StagedFiles::commit(std::string& failedPath)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (std::rename(it->temp.c_str(), it->target.c_str()) != 0) {
            // Saved first, since the unlink calls in discard may change errno.
            const int error = errno;
            failedPath = it->target;
            // Drops the entries already renamed: if the third of five fails, two are dropped and
            // discard unlinks three temporaries.
            entries_.erase(entries_.begin(), it);
            discard();
            return error;
        }
    }
    entries_.clear();
    return 0;
}

void StagedFiles::discard()
{
    for (const auto& e : entries_)
        ::unlink(e.temp.c_str());
    entries_.clear();
}

}  // namespace platform
