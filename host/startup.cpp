/*
 * Takes the process from its command line to a serving instance and back to its exit code.
 * runService() first deals with what needs no run directory (help, version, a refused port), then
 * loads the configuration and takes the start-up lock. Under that lock it runs certificate
 * commands, talks to a running instance and claims the pid file. Only then is the server built,
 * set listening and served until a stop signal. Many steps end the run early, so each one relies
 * on those before it having passed.
 */
#include "host/startup.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include "config/ini_cfg.hpp"
#include "crypto/providers.hpp"
#include "host/cert_commands.hpp"
#include "host/command_line.hpp"
#include "host/instance_control.hpp"
#include "host/logger_setup.hpp"
#include "host/message_printer.hpp"
#include "host/run_paths.hpp"
#include "platform/app_dirs.hpp"
#include "platform/environment.hpp"
#include "platform/open_url.hpp"
#include "platform/pid_file.hpp"
#include "platform/process.hpp"
#include "platform/startup_guard.hpp"
#include "server/connection_deadlines.hpp"
#include "server/vor_odor.hpp"
#include "vorodor/version.hpp"

namespace {

// Attempts for a restart, a second apart, so up to nine seconds of waiting.
constexpr int kPidFileAttempts = 10;
// Held through the start-up window only, by the Windows name the service has always used.
constexpr const char* kStartupMutexName = "The Kelmora WebAPI Plugin Mutex";
// Shorter connection deadlines, for tests: "login=500,head=300" (see ConnectionDeadlines).
constexpr const char* kDeadlinesVariable = "VORODOR_DEADLINES_MS";

// The service's own address, as the browser is sent to it.
std::string serviceUrl(const IniCfg& cfg)
{
    const std::string host = cfg.srvHost().empty() ? "127.0.0.1" : cfg.srvHost();
    return std::string(cfg.tlsEnable() ? "https://" : "http://") + host + ":" + std::to_string(cfg.port());
}

void openBrowser(const IniCfg& cfg)
{
    platform::openUrl(serviceUrl(cfg));
}

// Any signal other than SIGINT is reported as SIGTERM.
const char* signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

// A missing LocalAppData directory is only reported; the run goes on with whatever serviceRunDir()
// returns.
RunPaths runPaths()
{
    if (platform::localAppDataDir().empty())
        messagePrinter("Failed to get LocalAppData path.\n");
    const std::string runDir = platform::serviceRunDir();
    platform::makeDirectories(runDir);
    return RunPaths::under(runDir);
}

// Signals that start the service; the others only talk to a running instance.
bool startsService(const std::string& signal)
{
    return signal == "start" || signal == "restart";
}

// A rejected override is logged and the start goes on with the deadlines as they then stand.
ConnectionDeadlines deadlinesFromEnvironment()
{
    ConnectionDeadlines deadlines;
    if (const auto text = platform::environmentVariable(kDeadlinesVariable)) {
        std::string error;
        if (!applyDeadlineOverrides(*text, deadlines, error))
            spdlog::warn("{}: entry '{}' ignored", kDeadlinesVariable, error);
    }
    return deadlines;
}

// Only a restart tries more than once, as the old instance may still be holding the file. A plain
// start fails at the first refusal.
bool takePidFile(platform::PidFile& pidFile, const std::string& signal)
{
    std::string lower = signal;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const int attempts = lower == "restart" ? kPidFileAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (pidFile.create())
            return true;
    }
    return false;
}

}  // namespace

int runService(int argc, const char* const* argv)
{
    ProcessFlags& flags = processFlags();
    // Holds until setUpLogger() installs the configured logger, which does not happen when the
    // configuration fails to load.
    spdlog::set_level(spdlog::level::warn);

    const std::vector<std::string> args = commandArguments(argc, argv, flags.launchedByUrl);
    CommandLine options;
    // parseOptions() has already printed the error, so its code is simply passed on.
    if (const int rc = parseOptions(args, options); rc != 0)
        return rc;
    // Set before the texts below are printed, because messagePrinter() reads it at the moment of
    // the call.
    flags.waitForUser = options.help || options.version;
    if (options.help) {
        messagePrinter("%s\n", optionTable().c_str());
        return 0;
    }
    if (options.version) {
        messagePrinter("%s Build:%s \n", vorodor::kVersionText, vorodor::kBuildText);
        return 0;
    }

    // A port that cannot be served is refused before anything is prepared, so it is never saved.
    int port = 0;
    if (options.port) {
        // "8080x" gives 8080, and "70000" is refused. "abc" gives 0, which passes this check and
        // later leaves the configured port in place.
        port = portFromOption(*options.port);
        if (isRefusedPort(port)) {
            messagePrinter("Invalid port '%s': the port must be 1..65535\n", options.port->c_str());
            return -1;
        }
    }

    const RunPaths paths = runPaths();
    platform::makeDirectories(paths.logDir);
    auto cfg = std::make_shared<IniCfg>(paths.configFile);
    std::string configError;
    // A file that cannot be read is not replaced by the defaults: the service does not start, and
    // the file (and the logs its retention setting guards) stay as they are.
    const bool configLoaded = cfg->load(configError);
    std::string logFile;
    if (configLoaded)
        logFile = setUpLogger(*cfg, paths.logDir);

    // No -s means start. That also holds for a certificate command, so one given without a signal
    // is refused below when the configuration cannot be read.
    const std::string signal = options.signal.value_or("start");
    if (!isKnownSignal(signal)) {
        messagePrinter("Invalid signal: '%s'\n", signal.c_str());
        return -1;
    }
    // stop and status go on without a usable configuration, so a running instance can still be
    // reached.
    if (!configLoaded && startsService(signal)) {
        messagePrinter("The configuration file cannot be used: %s\n", configError.c_str());
        return -1;
    }

    // Held from here until the pid file is taken, so that two starts at the same time cannot both
    // find nothing running.
    platform::StartupGuard startupLock;
    if (!startupLock.acquire(kStartupMutexName, paths.startupLock)) {
        // An error code means that the lock could not be used at all; 0 means that another start
        // holds it.
        if (startupLock.error() != 0) {
            messagePrinter("The run directory %s cannot be used: %s\n", paths.runDir.c_str(),
                           std::system_category().message(startupLock.error()).c_str());
        } else {
            messagePrinter("Please do not open it too quickly or repeatedly \n");
        }
        return -1;
    }

    if (wantsCertCommand(options)) {
        bool restart = false;
        const int rc = runCertCommand(options, flags.launchedByUrl, *cfg, paths, restart);
        // Ends the run here unless the command asked for a restart, in which case the signal
        // handling below goes on as usual.
        if (!restart)
            return rc;
    }

    // Done before any address is built, since serviceUrl() takes the port from the configuration.
    if (port != 0)
        cfg->setPort(port);

    if (!platform::ignoreBrokenPipes()) {
        messagePrinter("signal init fail \n");
        return -1;
    }

    // Matches "start" and "restart" but not "status" or "stop".
    const bool startRequest = signal.find("start") != std::string::npos;
    // Silences handleSignal(), so starting a service that already runs prints nothing.
    flags.suppressMessages = flags.launchedByUrl || startRequest;
    const bool withBrowser = !flags.launchedByUrl && !options.noBrowser;
    // A start that finds the service already running opens the browser on it instead. A restart
    // never gets that far, as handleSignal() always lets it continue.
    const bool browserIfHandled = startRequest && withBrowser;

    platform::PidFile pidFile(paths.pidFile);
    if (handleSignal(signal, pidFile) == SignalOutcome::Handled) {
        // The pid is read again, as the instance may have ended since handleSignal() looked.
        if (browserIfHandled && pidFile.runningPid() != 0)
            openBrowser(*cfg);
        return 0;
    }

    // From here on this process is the one starting, so its errors are shown even after a launch
    // by URL.
    flags.suppressMessages = false;
    if (!takePidFile(pidFile, signal)) {
        messagePrinter("The pidfile lock is in use, the service may not have stopped properly\n");
        return -1;
    }

    Dovrel::loadCryptoProviders(platform::programDir());
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // The pid file is held by now, so a later start finds this instance through it and the lock is
    // no longer needed.
    startupLock.release();

    int rc = 0;
    {
        // The inner block destroys the server before the logger is shut down, so lines logged
        // during its teardown are still accepted.
        VorOdor app(cfg, flags.launchedByUrl);
        app.setDeadlines(deadlinesFromEnvironment());
        if (app.init()) {
            // 0 on success, otherwise a system error number, which becomes the exit code.
            rc = app.listen();
            if (rc != 0) {
                messagePrinter("bind port run error %d: %s\n", rc, std::system_category().message(rc).c_str());
            } else {
                const std::string url = serviceUrl(*cfg);
                // Once listening, so that neither the line nor the browser names a port that is not served.
                messagePrinter("vorodor serves %s - configuration %s, log %s\n", url.c_str(), paths.configFile.c_str(),
                               logFile.empty() ? "none" : logFile.c_str());
                logLifecycle(std::string(vorodor::kVersionText) + " started, serving " + url);
                if (withBrowser)
                    openBrowser(*cfg);
                const platform::StopRequestWatch stopRequests;
                // Blocks until the service is told to stop and returns the signal that ended it.
                const int stopSignal = app.serve();
                logLifecycle(std::string("vorodor stopped on ") + signalName(stopSignal));
            }
        }
    }
    // Comes last, as the logger writes on a background thread and queued lines, including the stop
    // line above, have to reach the file before the process exits.
    spdlog::shutdown();
    return rc;
}
