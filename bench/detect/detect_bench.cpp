// Detect-loop costs on the pseudo-terminal path, against build/vorodor-sim in its own process (so the
// emulator's CPU is not counted): time per poll, CPU of an idle loop, card-to-event latency, and the
// host-side cost of one exchange against the bytes' time on the wire.
//   detect_bench PATH/TO/vorodor-sim
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "protocol/channel.hpp"
#include "rf/manager/rf_reader_one.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the events the loop sends and wakes a waiter.
class CountingChannel : public Channel {
public:
    bool sendText(std::string_view) override
    {
        std::lock_guard lock(mutex_);
        ++frames_;
        arrived_.notify_all();
        return true;
    }
    bool isOpen() const override { return true; }
    void close() override {}
    boost::asio::io_context& loop() override { return loop_; }

    bool waitFrames(int count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return frames_ >= count; });
    }
    int frames()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    boost::asio::io_context loop_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    int frames_ = 0;
};

// vorodor-sim with one Mifare card, out of the field, on a pseudo-terminal.
class SimProcess {
public:
    SimProcess(const char* program, const char* reader, const std::string& scenario)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(program, program, "--reader", reader, "--scenario", scenario.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        control_ = ::fdopen(in[1], "w");
        output_ = ::fdopen(out[0], "r");
        char line[256];
        if (std::fgets(line, sizeof line, output_)) {
            path_ = line;
            while (!path_.empty() && path_.back() == '\n')
                path_.pop_back();
        }
    }
    ~SimProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (control_)
            std::fclose(control_);
        if (output_)
            std::fclose(output_);
    }
    const std::string& path() const { return path_; }
    // Sends a control line and waits for its acknowledgement.
    void control(const char* line)
    {
        std::fprintf(control_, "%s\n", line);
        std::fflush(control_);
        char answer[256];
        std::fgets(answer, sizeof answer, output_);
    }

private:
    pid_t pid_ = -1;
    FILE* control_ = nullptr;
    FILE* output_ = nullptr;
    std::string path_;
};

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Path {
    const char* reader;
    std::uint8_t devType;
    unsigned baud;
    // One idle poll's bytes both ways: the request frame and the "no card" answer.
    int pollBytes;
    // The version exchange's bytes both ways.
    int versionBytes;
};

void runLoop(RfReaderOne& manager, std::int32_t ms)
{
    auto task = std::make_unique<RfReaderOne::FindIdTask>();
    task->ms = ms;
    manager.startLoop(std::move(task));
}

void bench(const char* program, const std::string& scenario, const Path& path)
{
    SimProcess sim(program, path.reader, scenario);
    auto channel = std::make_shared<CountingChannel>();
    RfReaderOne manager(channel, path.devType);
    manager.getReader()->setPort(path.devType, sim.path());
    if (manager.open(false) != 1) {
        std::printf("%s: open failed\n", path.reader);
        return;
    }
    manager.setTypeASource(true, 0);

    // Time per idle poll and the host-side CPU of one exchange.
    constexpr int kPolls = 300;
    std::vector<TagRecord> tags;
    manager.collectTags(tags);
    auto start = Clock::now();
    double cpu = threadCpuSeconds();
    for (int i = 0; i < kPolls; ++i)
        manager.collectTags(tags);
    const double pollWall = since(start) / kPolls;
    const double pollCpu = (threadCpuSeconds() - cpu) / kPolls;
    const double pollWire = path.pollBytes * 10.0 / path.baud;

    std::string version;
    start = Clock::now();
    cpu = threadCpuSeconds();
    for (int i = 0; i < kPolls; ++i)
        manager.withReader([&](RfReader& reader) { return reader.readVersion(version); });
    const double versionWall = since(start) / kPolls;
    const double versionCpu = (threadCpuSeconds() - cpu) / kPolls;
    const double versionWire = path.versionBytes * 10.0 / path.baud;

    std::printf("%s at %u baud\n", path.reader, path.baud);
    std::printf("  idle poll:   %7.3f ms wall, %6.1f us host CPU, %6.3f ms on the wire (wall/wire %.2f)\n",
                pollWall * 1e3, pollCpu * 1e6, pollWire * 1e3, pollWall / pollWire);
    std::printf(
        "  version:     %7.3f ms wall, %6.1f us host CPU, %6.3f ms on the wire (wall/wire %.2f, cpu/wire %.3f)\n",
        versionWall * 1e3, versionCpu * 1e6, versionWire * 1e3, versionWall / versionWire, versionCpu / versionWire);

    // CPU of an idle loop.
    for (std::int32_t ms : {0, 100}) {
        runLoop(manager, ms);
        const double cpuStart = processCpuSeconds();
        start = Clock::now();
        ::usleep(2'000'000);
        const double share = (processCpuSeconds() - cpuStart) / since(start);
        manager.stopLoop();
        std::printf("  idle loop, ms %3d: %5.1f %% of one core\n", ms, share * 100);
    }

    // Card placed in the emulator to event delivered.
    for (std::int32_t ms : {0, 100}) {
        runLoop(manager, ms);
        constexpr int kRounds = 10;
        double total = 0;
        double worst = 0;
        for (int i = 0; i < kRounds; ++i) {
            const int before = channel->frames();
            start = Clock::now();
            sim.control("place 0");
            channel->waitFrames(before + 1, std::chrono::seconds(2));
            const double latency = since(start);
            total += latency;
            worst = std::max(worst, latency);
            sim.control("remove 0");
            ::usleep(20'000);
        }
        manager.stopLoop();
        std::printf("  place-to-event, ms %3d: mean %6.2f ms, worst %6.2f ms\n", ms, total / kRounds * 1e3,
                    worst * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: detect_bench PATH/TO/vorodor-sim\n");
        return 2;
    }
    char scenario[] = "/tmp/detect-bench-XXXXXX";
    const int fd = ::mkstemp(scenario);
    const char text[] = R"({"cards":[{"type":"mifare1k","uid":"01020304","present":false}]})";
    if (fd < 0 || ::write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1))
        return 1;
    ::close(fd);
    // KS idle poll: request FE 02 01 12 CRC (6), answer FE 02 01 11 CRC (6); version: 6, then 26
    // with its 20 text bytes. TD idle poll: AA 66 00 00 00 02 46 26 sum (9) and a 9-byte answer;
    // version: 8, then 11 with its two bytes.
    const Path paths[] = {
        {"ks", Dovrel::kDeviceKsSerial, 57600, 12, 6 + 26},
        {"td", Dovrel::kDeviceTdSerial, 115200, 18, 8 + 11},
    };
    for (const auto& path : paths)
        bench(argv[1], scenario, path);
    ::unlink(scenario);
    return 0;
}
