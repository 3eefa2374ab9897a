// vorodor-sim: a KS or TD reader with a scenario's cards on a pseudo-terminal, for page developers
// without hardware. The first line of standard output is the terminal's path; control lines on
// standard input place and remove cards; SIGTERM or SIGINT ends it cleanly. With --wire-log, every
// chunk of bytes on the line goes to a file as hex.
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/field/control_line.hpp"
#include "sim/field/field.hpp"
#include "sim/field/scenario.hpp"
#include "sim/pty/pty_server.hpp"
#include "sim/readers/pv_reader.hpp"
#include "sim/readers/td_reader.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vorodor-sim --reader ks|td [--scenario FILE] [--wire-log FILE]\n"
    "  Serves an emulated KS or TD reader on a pseudo-terminal and prints its path.\n"
    "  Standard input takes `place N`, `remove N` and `remove N after K` (N: the card's index in the\n"
    "  scenario; K: memory-card frames the card still takes before it leaves).\n"
    "  --wire-log writes one line per chunk on the line: `> hex` from the host, `< hex` to it.\n";

struct Options {
    std::string reader;
    std::string scenarioPath;
    std::string wireLogPath;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// One line per chunk, flushed, so that a reader of the file sees every exchange answered so far.
sim::PtyServer::WireTap wireLogTap(std::FILE* file)
{
    // The tap keeps the bare file pointer, so the file must stay open while the server can still
    // call it. main() declares the log before the server, and destruction in reverse order keeps
    // it that way.
    return [file](bool fromHost, std::span<const std::uint8_t> bytes) {
        std::fputs(fromHost ? "> " : "< ", file);
        for (std::uint8_t b : bytes)
            std::fprintf(file, "%02X", b);
        std::fputc('\n', file);
        std::fflush(file);
    };
}

bool parseOptions(int argc, char** argv, Options& options)
{
    static const option kOptions[] = {{"reader", required_argument, nullptr, 'r'},
                                      {"scenario", required_argument, nullptr, 's'},
                                      {"wire-log", required_argument, nullptr, 'w'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = ::getopt_long(argc, argv, "r:s:w:h", kOptions, nullptr)) != -1;) {
        switch (c) {
            case 'r':
                options.reader = optarg;
                break;
            case 's':
                options.scenarioPath = optarg;
                break;
            case 'w':
                options.wireLogPath = optarg;
                break;
            // --help, an unknown option and a missing argument all end here, so each prints the
            // usage text on standard error and exits with 2.
            default:
                return false;
        }
    }
    // A leftover word on the command line leaves optind short of argc and is refused. Without
    // --reader the string is empty and matches neither model.
    return optind == argc && (options.reader == "ks" || options.reader == "td");
}

// Splits what arrived on standard input into lines and applies each; false at end of input.
class ControlInput {
public:
    explicit ControlInput(sim::Field& field) :
        field_(field)
    {
    }

    // Makes one read per wake-up of the poll loop, so waiting for the rest of a line is left to
    // poll and signals are still noticed.
    bool readSome()
    {
        std::array<char, 512> chunk;
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        // A failed read counts as end of input too.
        if (n <= 0)
            return false;
        pending_.append(chunk.data(), static_cast<std::size_t>(n));
        // A chunk may hold several lines or part of one: after "place 1\nrem" the first line is
        // applied and "rem" waits for the next chunk. The erase runs after apply(), whose view
        // points into this buffer.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            apply(std::string_view(pending_).substr(0, end));
        }
        return true;
    }

private:
    void apply(std::string_view line)
    {
        if (line.empty())
            return;
        const std::string problem = sim::applyControlLine(field_, line);
        // An empty problem text means success. The acknowledgement repeats the line and is
        // flushed, because standard output into a pipe is otherwise held back until its buffer
        // fills.
        if (problem.empty()) {
            std::printf("ok %.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "vorodor-sim: %.*s: %s\n", static_cast<int>(line.size()), line.data(),
                         problem.c_str());
        }
    }

    sim::Field& field_;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // Exit status 2 stands for bad options, an unusable scenario or a log that cannot be opened; 1
    // for signals or a server that could not be set up.
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    sim::Scenario scenario;
    if (!options.scenarioPath.empty()) {
        std::string error;
        auto loaded = sim::loadScenario(options.scenarioPath, error);
        if (!loaded) {
            std::fprintf(stderr, "vorodor-sim: %s\n", error.c_str());
            return 2;
        }
        scenario = std::move(*loaded);
    }

    // Signals are taken through a descriptor; blocked before the server thread starts, so only it sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("vorodor-sim: signalfd");
        return 1;
    }

    // Stays null without --wire-log, and unique_ptr does not call fclose on null.
    File wireLog(nullptr, std::fclose);
    if (!options.wireLogPath.empty()) {
        wireLog.reset(std::fopen(options.wireLogPath.c_str(), "we"));
        if (!wireLog) {
            std::fprintf(stderr, "vorodor-sim: %s: %s\n", options.wireLogPath.c_str(), std::strerror(errno));
            return 2;
        }
    }

    // The reader and the control input share this one field, so a card placed by a control line is
    // placed in the field the reader was given.
    auto field = std::make_shared<sim::Field>(scenario);
    std::unique_ptr<sim::FrontEnd> reader;
    if (options.reader == "ks") {
        reader = std::make_unique<sim::PvReader>(field, sim::PvReader::Model::ks, scenario.ksLineSpeed);
    } else {
        reader = std::make_unique<sim::TdReader>(field);
    }
    std::string error;
    const auto server = sim::PtyServer::start(std::move(reader), error,
                                              wireLog ? wireLogTap(wireLog.get()) : sim::PtyServer::WireTap{});
    if (!server) {
        std::fprintf(stderr, "vorodor-sim: %s\n", error.c_str());
        return 1;
    }
    // Printed once the server has started, and flushed, so that a program waiting for the path on
    // a pipe gets it at once.
    std::printf("%s\n", server->slavePath().c_str());
    std::fflush(stdout);

    ControlInput control(*field);
    bool inputOpen = true;
    for (;;) {
        // poll skips a negative descriptor. Without that, standard input at its end would stay
        // ready and the loop would spin; with it, the simulator keeps serving until a signal
        // comes.
        std::array<pollfd, 2> fds{{{signals, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("vorodor-sim: poll");
            break;
        }
        if (fds[0].revents)
            break;
        // Testing for any event also catches a hang-up without data, which readSome() then reports
        // as end of input.
        if (fds[1].revents)
            inputOpen = control.readSome();
    }
    ::close(signals);
    return 0;
}
