#pragma once
// The application object: owns the HTTP and WebSocket service, the worker loops and the counters.
#include <memory>

#include <boost/asio/io_context.hpp>

#include "server/server_context.hpp"

class IniCfg;
class Listener;
class TlsContext;
class WorkerPool;

class VorOdor {
public:
    VorOdor(std::shared_ptr<IniCfg> cfg, bool launchedByUrl);
    virtual ~VorOdor();
    VorOdor(const VorOdor&) = delete;
    VorOdor& operator=(const VorOdor&) = delete;

    // Configures everything from the configuration and saves it back; always true.
    bool init();

    // Shorter connection deadlines for tests; before `run`.
    void setDeadlines(const ConnectionDeadlines& deadlines) { ctx_.deadlines = deadlines; }

    // Binds the listening socket: 0, or the system's error number of a failed bind.
    int listen();
    // After a successful listen: serves on this thread until SIGTERM or SIGINT, and returns that signal.
    int serve();

    bool launchedByUrl() const { return launchedByUrl_; }
    int workerThreads() const { return workerThreads_; }

private:
    // Builds the TLS context when `tlsEnable` is set; a failure switches `tlsEnable` off.
    void setUpTls();
    void registerRoutes();

    std::shared_ptr<IniCfg> cfg_;
    bool launchedByUrl_;
    int workerThreads_ = 1;
    ServerContext ctx_;
    std::unique_ptr<TlsContext> tls_;  // outlives the workers and their connections
    boost::asio::io_context mainLoop_{1};
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<Listener> listener_;
};

// Worker threads for a configured count: 1..1500.
int clampWorkerThreads(int configured);
// The connection limit rounded up to a multiple of the worker threads (at least one each).
int roundConnectionLimit(int maxConnect, int workerThreads);
