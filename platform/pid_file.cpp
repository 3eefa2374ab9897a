/*
 * Ties the pid file to a FileLock: create locks before it writes, and runningPid trusts the number
 * only while the lock is held.
 */
#include "platform/pid_file.hpp"

#include <fstream>
#include <string>

namespace platform {

PidFile::~PidFile()
{
    remove();
}

bool PidFile::create()
{
    if (!lock_.acquire(path_))
        return false;
    // The lock is given up again, or a failed create would look like a running instance.
    if (!lock_.replaceContent(std::to_string(currentProcessId()) + "\n")) {
        lock_.release();
        return false;
    }
    return true;
}

void PidFile::remove()
{
    lock_.removeAndRelease();
}

ProcessId PidFile::runningPid() const
{
    if (!FileLock::isLocked(path_))
        return 0;
    std::ifstream in(path_);
    long pid = 0;
    in >> pid;
    // Unreadable or empty content leaves pid at 0, which reads as no instance.
    return pid > 0 ? static_cast<ProcessId>(pid) : 0;
}

}  // namespace platform
