#pragma once
// The event-loop threads: one io_context per thread; each connection lives on one loop for its
// whole life, so its callbacks and its session's dispatch never run concurrently.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

class Connection;

class Worker {
public:
    boost::asio::io_context& loop() { return loop_; }
    int connections() const { return connections_.load(std::memory_order_relaxed); }

private:
    friend class WorkerPool;
    friend class Connection;

    boost::asio::io_context loop_{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    std::thread thread_;
    std::atomic<int> connections_{0};
    std::unordered_set<Connection*> live_;  // touched only on this worker's thread
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
};

// Every connection registers with its worker, so shutdown can end them on their own thread.
class Connection {
public:
    explicit Connection(Worker& worker);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Worker& worker() { return worker_; }
    // Ends the connection at once (server shutdown); runs on the worker's thread.
    virtual void abort() = 0;

private:
    Worker& worker_;
};

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();

    void start();
    // Ends every connection on its own loop, then stops and joins the threads.
    void stop();

    Worker& leastLoaded();
    std::uint64_t connections() const;
    int size() const { return static_cast<int>(workers_.size()); }

private:
    std::vector<std::unique_ptr<Worker>> workers_;
    bool started_ = false;
};
