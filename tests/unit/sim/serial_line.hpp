// The host end of a pseudo-terminal for the tests: raw mode at a chosen speed, writes, reads with a
// time-out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/field/bytes.hpp"

namespace simtest {

// Holds one terminal descriptor from construction to destruction and moves raw bytes through it. A
// failed open shows only in isOpen(), so callers check that first, then use setSpeed() to turn off
// echo and line editing before write() and read() carry binary data.
class SerialLine {
public:
    explicit SerialLine(const std::string& path) :
        fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~SerialLine()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    bool setSpeed(speed_t speed)
    {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, speed);
        return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    }

    bool write(const sim::Bytes& bytes)
    {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes have come or `timeout` passes.
    sim::Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000))
    {
        sim::Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < count) {
            // Recomputed each round so that separate arrivals share one time-out: with 1000 ms and
            // a first chunk after 300 ms, the next poll waits at most 700.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t chunk[512];
            // Takes whatever is waiting, so the result can be longer than `count`: asked for 5
            // with 8 waiting, it returns 8.
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }

private:
    int fd_;
};

}  // namespace simtest
