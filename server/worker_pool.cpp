/*
 * Spreads connections over event-loop threads and ends them on their own thread at shutdown. A
 * connection enters its worker's set when constructed and leaves it through releaseSlot, while
 * atomic counters let other threads compare loads. The set has no lock, so connections must be
 * constructed and released on their worker's thread.
 */
#include "server/worker_pool.hpp"

#include <chrono>

#include <boost/asio/post.hpp>

Connection::Connection(Worker& worker, Count count) :
    worker_(worker)
{
    worker_.live_.insert(this);
    if (count == Count::Take)
        worker_.connections_.fetch_add(1, std::memory_order_relaxed);
}

Connection::~Connection()
{
    releaseSlot();
}

void Connection::releaseSlot()
{
    if (released_)
        return;
    released_ = true;
    worker_.live_.erase(this);
    // After a hand-over the count belongs to the connection that adopted it, so subtracting here
    // would free the slot twice.
    if (counted_)
        worker_.connections_.fetch_sub(1, std::memory_order_relaxed);
}

WorkerPool::WorkerPool(int threads)
{
    workers_.reserve(threads);
    for (int i = 0; i < threads; ++i)
        workers_.push_back(std::make_unique<Worker>());
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::start()
{
    started_ = true;
    for (auto& w : workers_) {
        // Without this guard run would return at once on a loop that has no connections yet.
        w->guard_.emplace(w->loop_.get_executor());
        w->thread_ = std::thread([worker = w.get()] {
            worker->loop_.run();
            std::lock_guard lock(worker->doneMutex_);
            worker->done_ = true;
            worker->doneCv_.notify_all();
        });
    }
}

void WorkerPool::stop()
{
    if (!started_)
        return;
    started_ = false;
    for (auto& w : workers_) {
        // Posted to all loops before any wait, so they shut down in parallel.
        boost::asio::post(w->loop_, [worker = w.get()] {
            // abort() may destroy the connection, which erases it from the set: iterate a copy.
            const std::vector<Connection*> live(worker->live_.begin(), worker->live_.end());
            for (Connection* c : live)
                if (worker->live_.count(c))
                    c->abort();
            worker->guard_.reset();
        });
    }
    for (auto& w : workers_) {
        {
            // A loop normally runs dry once its connections are gone; a stuck one is stopped.
            std::unique_lock lock(w->doneMutex_);
            if (!w->doneCv_.wait_for(lock, std::chrono::seconds(2), [&] { return w->done_; }))
                w->loop_.stop();
        }
        if (w->thread_.joinable())
            w->thread_.join();
    }
}

Worker* WorkerPool::reserveLeastLoaded(int limit)
{
    Worker* best = workers_.front().get();
    for (auto& w : workers_)
        if (w->load() < best->load())
            best = w.get();
    // If the least loaded loop is full, all are. With loads 3, 1, 2 and limit 2 the second is
    // chosen; with limit 1 the result is null.
    if (best->load() >= limit)
        return nullptr;
    best->reserve();
    return best;
}

std::uint64_t WorkerPool::connections() const
{
    std::uint64_t total = 0;
    for (const auto& w : workers_)
        total += static_cast<std::uint64_t>(w->connections());
    return total;
}
