// Plugs the emulated USB readers in when this library is preloaded into the service:
//   VORODOR_SIM_DEVICES   device types to attach, e.g. "4,6" (1 LX HID, 3 TD CH9326, 4 PV HID, 6 KS CH340)
//   VORODOR_SIM_SCENARIO  scenario file for their fields (none: an empty field)
//   VORODOR_SIM_CONTROL   FIFO taking `place N` / `remove N` lines for every attached field
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/field/control_line.hpp"
#include "sim/field/scenario.hpp"
#include "sim/usb/control.hpp"

namespace {

void complain(const std::string& what) { std::fprintf(stderr, "vorodor-sim-usb: %s\n", what.c_str()); }

// Serves the control FIFO on its own thread until the library unloads.
class ControlFifo {
public:
    ControlFifo(const std::string& path, std::vector<std::shared_ptr<sim::Field>> fields) : fields_(std::move(fields)) {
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

    ~ControlFifo() {
        if (thread_.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_[1], &stop, 1);  // empty pipe: cannot fail
            thread_.join();
        }
        for (int fd : {fifo_, wake_[0], wake_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

private:
    void serve() {
        std::array<char, 512> chunk;
        for (;;) {
            std::array<pollfd, 2> fds{{{fifo_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const ssize_t n = ::read(fifo_, chunk.data(), chunk.size());
            if (n <= 0) continue;
            pending_.append(chunk.data(), static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
                apply(std::string_view(pending_).substr(0, end));
            }
        }
    }

    void apply(std::string_view line) {
        if (line.empty()) return;
        for (const auto& field : fields_) {
            const std::string problem = sim::applyControlLine(*field, line);
            if (!problem.empty()) complain(std::string(line) + ": " + problem);
        }
    }

    std::vector<std::shared_ptr<sim::Field>> fields_;
    int fifo_ = -1;
    std::array<int, 2> wake_{-1, -1};
    std::string pending_;
    std::thread thread_;
};

class PreloadSetup {
public:
    PreloadSetup() {
        const char* devices = std::getenv("VORODOR_SIM_DEVICES");
        if (!devices) return;
        sim::Scenario scenario;
        if (const char* path = std::getenv("VORODOR_SIM_SCENARIO"); path && *path) {
            std::string error;
            auto loaded = sim::loadScenario(path, error);
            if (!loaded) {
                complain(error + "; no device attached");
                return;
            }
            scenario = std::move(*loaded);
        }
        std::vector<std::shared_ptr<sim::Field>> fields;
        std::string_view list(devices);
        while (!list.empty()) {
            const auto comma = list.find(',');
            const std::string item(list.substr(0, comma));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
            char* end = nullptr;
            const long type = std::strtol(item.c_str(), &end, 10);
            std::string error;
            if (end == item.c_str() || *end != '\0' || type < 0 || type > 255 ||
                !sim::attach(static_cast<std::uint8_t>(type), scenario, &error)) {
                complain("VORODOR_SIM_DEVICES: `" + item + "`: " + (error.empty() ? "not a device type" : error));
                continue;
            }
            fields.push_back(sim::field(static_cast<std::uint8_t>(type)));
        }
        if (const char* path = std::getenv("VORODOR_SIM_CONTROL"); path && *path && !fields.empty()) {
            control_ = std::make_unique<ControlFifo>(path, std::move(fields));
        }
    }

private:
    std::unique_ptr<ControlFifo> control_;
};

const PreloadSetup setup;

}  // namespace
