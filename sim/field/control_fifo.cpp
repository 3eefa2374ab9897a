/*
 * Reads control lines from a FIFO on a background thread and applies each to every field. The
 * thread sleeps in poll on two descriptors: the FIFO and a private pipe through which the
 * destructor tells it to stop. If setup fails, the object reports it and stays idle without a
 * thread.
 */
#include "sim/field/control_fifo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim/field/control_line.hpp"

namespace sim {

ControlFifo::ControlFifo(const std::string& path, std::vector<std::shared_ptr<Field>> fields, std::string prefix) :
    fields_(std::move(fields)),
    prefix_(std::move(prefix))
{
    // A FIFO left from an earlier run is reused.
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
        complain("cannot create " + path);
        return;
    }
    // Read and write: the FIFO then never reports a hang-up when a writer goes away.
    fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo_ < 0 || ::pipe2(wake_.data(), O_CLOEXEC) != 0) {
        complain("cannot open " + path);
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

ControlFifo::~ControlFifo()
{
    // The thread must be joined before the descriptors close, as it still polls them.
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);  // empty pipe: cannot fail
        thread_.join();
    }
    for (int fd : {fifo_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ControlFifo::serve()
{
    std::array<char, 512> chunk;
    for (;;) {
        std::array<pollfd, 2> fds{{{fifo_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the FIFO, so a stop request wins over waiting input.
        if (fds[1].revents)
            return;
        const ssize_t n = ::read(fifo_, chunk.data(), chunk.size());
        if (n <= 0)
            continue;
        pending_.append(chunk.data(), static_cast<std::size_t>(n));
        // A read may end mid-line; the rest stays in pending_ until its newline arrives.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            apply(std::string_view(pending_).substr(0, end));
        }
    }
}

void ControlFifo::apply(std::string_view line)
{
    if (line.empty())
        return;
    // A field that refuses the line does not keep the others from getting it.
    for (const auto& field : fields_) {
        const std::string problem = applyControlLine(*field, line);
        if (!problem.empty())
            complain(std::string(line) + ": " + problem);
    }
}

void ControlFifo::complain(const std::string& what) const
{
    std::fprintf(stderr, "%s: %s\n", prefix_.c_str(), what.c_str());
}

}  // namespace sim
