/*
 * Bridges a pseudo-terminal and a FrontEnd with one thread. start opens both ends and a wake pipe,
 * then launches serve, which polls, reads host bytes, hands them to the front-end with the current
 * line speed and writes its answers back. Calls into the front-end are made under mutex_, which
 * withFrontEnd shares, while outgoing_ and outgoingSent_ belong to the server thread alone. The
 * destructor writes to the pipe to end the poll, joins the thread and only then closes the
 * descriptors.
 */
#include "sim/pty/pty_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

struct Rate {
    speed_t code;
    unsigned baud;
};

// Pairs termios codes with baud numbers, since a speed_t value need not equal the rate it stands
// for.
constexpr std::array<Rate, 8> kRates{{
    {B1200, 1200},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

// Reads errno, so it must run before closeAll or another call that may change it.
std::string systemError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Skips negative descriptors, so a failed open can be passed in together with those that
// succeeded.
void closeAll(std::initializer_list<int> fds)
{
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

}  // namespace

std::unique_ptr<PtyServer> PtyServer::start(std::unique_ptr<FrontEnd> frontEnd, std::string& error, WireTap tap)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = systemError("posix_openpt");
        return nullptr;
    }
    // The slave end can't be opened until it has been granted and unlocked.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = systemError("grantpt/unlockpt");
        closeAll({master});
        return nullptr;
    }
    std::array<char, 128> name{};
    if (::ptsname_r(master, name.data(), name.size()) != 0) {
        error = systemError("ptsname");
        closeAll({master});
        return nullptr;
    }
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        error = systemError("opening the slave end");
        closeAll({master, slave});
        return nullptr;
    }
    // Raw from the start, so that nothing is echoed back before the host configures its end.
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(slave, TCSANOW, &tio);
    std::array<int, 2> wake{};
    if (::pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        error = systemError("pipe2");
        closeAll({master, slave});
        return nullptr;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // From here the server owns the descriptors and its destructor closes them. The thread starts
    // only after construction, so serve finds the members it uses initialised.
    std::unique_ptr<PtyServer> server(
        new PtyServer(std::move(frontEnd), master, slave, wake[0], wake[1], name.data(), std::move(tap)));
    server->thread_ = std::thread([s = server.get()] { s->serve(); });
    return server;
}

PtyServer::PtyServer(std::unique_ptr<FrontEnd> frontEnd, int master, int slave, int wakeRead, int wakeWrite,
                     std::string path, WireTap tap) :
    frontEnd_(std::move(frontEnd)),
    master_(master),
    slave_(slave),
    wakeRead_(wakeRead),
    wakeWrite_(wakeWrite),
    slavePath_(std::move(path)),
    tap_(std::move(tap))
{
}

PtyServer::~PtyServer()
{
    const char stop = 1;
    // One byte into an empty pipe: this write does not fail.
    [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &stop, 1);
    if (thread_.joinable())
        thread_.join();
    closeAll({master_, slave_, wakeRead_, wakeWrite_});
}

unsigned PtyServer::hostLineSpeed() const
{
    termios tio{};
    // On the master end the terminal attributes are those the host set on the slave end.
    if (::tcgetattr(master_, &tio) != 0)
        return 0;
    const speed_t code = ::cfgetospeed(&tio);
    for (const auto& rate : kRates) {
        if (rate.code == code)
            return rate.baud;
    }
    return 0;
}

void PtyServer::serve()
{
    std::array<std::uint8_t, 4096> chunk;
    for (;;) {
        // Rebuilt on each pass, because POLLOUT is asked for only while an unfinished answer
        // remains; an idle terminal is nearly always writable and would make poll return at once.
        std::array<pollfd, 2> fds{
            {{master_, static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0}, {wakeRead_, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLNVAL)))
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, chunk.data(), chunk.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
                return;
            if (n > 0) {
                if (tap_)
                    tap_(true, {chunk.data(), static_cast<std::size_t>(n)});
                const unsigned speed = hostLineSpeed();
                std::lock_guard lock(mutex_);
                frontEnd_->receive({chunk.data(), static_cast<std::size_t>(n)}, speed, false);
            }
        }
        if (!flushAnswer())
            return;
    }
}

bool PtyServer::flushAnswer()
{
    // Fetches a new answer only after the former one is fully written, which keeps the byte order.
    if (outgoing_.empty()) {
        std::lock_guard lock(mutex_);
        outgoing_.resize(frontEnd_->answerPending());
        outgoing_.resize(frontEnd_->takeAnswer(outgoing_.data(), outgoing_.size()));
        outgoingSent_ = 0;
        // The tap runs under mutex_ here, so it must not call withFrontEnd.
        if (tap_ && !outgoing_.empty())
            tap_(false, outgoing_);
    }
    // A partial write resumes where it stopped: with 300 bytes and 120 accepted, the next write
    // starts at offset 120 with 180 left.
    while (outgoingSent_ < outgoing_.size()) {
        const ssize_t n = ::write(master_, outgoing_.data() + outgoingSent_, outgoing_.size() - outgoingSent_);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;  // the host reads slower: wait for POLLOUT
        outgoingSent_ += static_cast<std::size_t>(n);
    }
    outgoing_.clear();
    return true;
}

}  // namespace sim
