/*
 * Replaces a group of files in two steps. Staging writes each text to a temporary file beside its
 * target, and commit then moves these over their targets in the order of staging. entries_ holds
 * what is staged but not yet committed; discard, also run by the destructor, deletes those
 * temporary files. A commit that fails midway leaves the earlier targets replaced.
 */
#include "platform/staged_files.hpp"

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/windows/file_writes.hpp"
#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

int makeFolder(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        return 0;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return 0;
    std::filesystem::create_directories(folder, ec);
    return ec ? ec.value() : 0;
}

std::string temporaryName(const std::string& path)
{
    static std::mt19937_64 random{std::random_device{}()};
    // Staying in the target's folder keeps the later replacement on one volume.
    return path + "." + std::to_string(random() % 1000000000);
}

}  // namespace

StagedFiles::~StagedFiles()
{
    discard();
}

// Windows keeps no permission bits: the files take the access rules of their folder.
int StagedFiles::stage(const std::string& path, const std::string& text, mode_t)
{
    if (const int error = makeFolder(path); error != 0)
        return error;
    for (int attempt = 0;; ++attempt) {
        std::string temp = temporaryName(path);
        const int error = windows::writeNewFile(temp, text);
        // A name already taken is replaced by a new random one, up to ten times; the eleventh
        // clash is returned as EEXIST.
        if (error == EEXIST && attempt < 10)
            continue;
        if (error != 0)
            return error;
        entries_.push_back({std::move(temp), path});
        return 0;
    }
}

int StagedFiles::commit(std::string& failedPath)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (const int error = windows::replaceWith(it->temp, it->target); error != 0) {
            failedPath = it->target;
            // Entries before this one are already in place, so discard must handle only this one
            // and those after it. The erase invalidates the iterator, which is why the failed path
            // is copied first.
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
        DeleteFileW(windows::toWide(e.temp).c_str());
    entries_.clear();
}

}  // namespace platform
