#include "platform/pid_file.hpp"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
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
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock_.fd(), 0) != 0 ||
        ::pwrite(lock_.fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        lock_.release();
        return false;
    }
    return true;
}

void PidFile::remove()
{
    if (!lock_.held())
        return;
    ::unlink(path_.c_str());
    lock_.release();
}

pid_t PidFile::runningPid() const
{
    if (!FileLock::isLocked(path_))
        return 0;
    std::ifstream in(path_);
    long pid = 0;
    in >> pid;
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace platform
