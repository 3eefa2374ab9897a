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

    // A connection handed to this loop but not yet running on it. Counting it keeps the next
    // accept from picking the same loop before the first one has registered.
    void reserve() { reserved_.fetch_add(1, std::memory_order_relaxed); }
    void unreserve() { reserved_.fetch_sub(1, std::memory_order_relaxed); }
    int load() const { return connections() + reserved_.load(std::memory_order_relaxed); }

private:
    friend class WorkerPool;
    friend class Connection;

    boost::asio::io_context loop_{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    std::thread thread_;
    std::atomic<int> connections_{0};
    std::atomic<int> reserved_{0};
    std::unordered_set<Connection*> live_;  // touched only on this worker's thread
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
};

// Every connection registers with its worker, so shutdown can end them on their own thread. Each
// accepted socket counts once against its loop's limit: an HTTP connection that upgrades hands its
// count to the WebSocket connection that takes the socket over.
class Connection {
public:
    enum class Count { Take, Adopt };

    explicit Connection(Worker& worker, Count count = Count::Take);
    // Releases the slot if `releaseSlot` has not; that is then on the worker's thread.
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Worker& worker() { return worker_; }
    // Ends the connection at once (server shutdown); runs on the worker's thread.
    virtual void abort() = 0;

protected:
    // The next connection on this socket is constructed with Count::Adopt.
    void handOverCount() { counted_ = false; }
    // Gives the slot back and leaves the worker's list; the first call does it, later ones nothing.
    // On the worker's thread, by a connection that may outlive its end (one a background task holds).
    void releaseSlot();

private:
    Worker& worker_;
    bool counted_ = true;
    bool released_ = false;
};

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();

    void start();
    // Ends every connection on its own loop, then stops and joins the threads.
    void stop();

    // The loop with the fewest connections, with one connection reserved on it; null when every
    // loop already holds `limit`.
    Worker* reserveLeastLoaded(int limit);
    std::uint64_t connections() const;
    int size() const { return static_cast<int>(workers_.size()); }

private:
    std::vector<std::unique_ptr<Worker>> workers_;
    bool started_ = false;
};
