// A pseudo-terminal pair served by a reader front-end: the host opens the slave path as a serial
// port; what it writes reaches the front-end together with the line speed it set on the port.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "sim/readers/front_end.hpp"

namespace sim {

class PtyServer {
public:
    // Sees every chunk of bytes on the line, host to reader (`fromHost`) or back, on the server thread.
    using WireTap = std::function<void(bool fromHost, std::span<const std::uint8_t> bytes)>;

    // Opens the pair and starts serving; null with a reason in `error` when the system refuses.
    static std::unique_ptr<PtyServer> start(std::unique_ptr<FrontEnd> frontEnd, std::string& error, WireTap tap = {});
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // The speed the host has set on its end of the line, in baud (0 when it is not a known rate).
    unsigned hostLineSpeed() const;

    // Runs `fn` on the front-end while the server thread keeps off it.
    template <typename Fn>
    void withFrontEnd(Fn&& fn)
    {
        std::lock_guard lock(mutex_);
        fn(*frontEnd_);
    }

private:
    PtyServer(std::unique_ptr<FrontEnd> frontEnd, int master, int slave, int wakeRead, int wakeWrite, std::string path,
              WireTap tap);
    void serve();
    // Writes what the front-end has for the host; false when the master end failed.
    bool flushAnswer();

    std::unique_ptr<FrontEnd> frontEnd_;
    std::mutex mutex_;
    int master_;
    int slave_;  // held open so that the master never sees a hang-up between the host's opens
    int wakeRead_;
    int wakeWrite_;
    std::string slavePath_;
    WireTap tap_;
    Bytes outgoing_;
    std::size_t outgoingSent_ = 0;
    std::thread thread_;
};

}  // namespace sim
