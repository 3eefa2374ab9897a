#pragma once
// Several files replaced together: each is first written in full under a temporary name next to its
// target, and only when all of them are on disk are they renamed into place. Until then every target
// stays as it was, and temporaries never outlive the object.
#include <sys/types.h>
#include <string>
#include <vector>

namespace platform {

class StagedFiles {
public:
    StagedFiles() = default;
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    // Writes `text` with permission bits `mode` to a new temporary file in the target's folder (made,
    // owner-only, when missing) and syncs it. 0, or the errno of the step that failed.
    int stage(const std::string& path, const std::string& text, mode_t mode);
    // Renames the staged files onto their targets in the order they were staged. 0, or the errno of
    // the first rename that failed (`failedPath` names its target; the ones before it are in place).
    int commit(std::string& failedPath);
    // Removes every temporary not yet renamed.
    void discard();

private:
    struct Entry {
        std::string temp;
        std::string target;
    };
    std::vector<Entry> entries_;
};

}  // namespace platform
