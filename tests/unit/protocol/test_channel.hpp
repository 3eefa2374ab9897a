#pragma once
// A connection stand-in for the command groups: it runs a real event loop on its own thread (the loop
// the UDP group registers its sockets on) and records every text frame that is sent.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "protocol/channel.hpp"
#include "protocol/envelope.hpp"

class TestChannel : public Channel {
public:
    TestChannel() :
        guard_(boost::asio::make_work_guard(loop_)),
        thread_([this] { loop_.run(); })
    {
    }
    ~TestChannel() override
    {
        guard_.reset();
        loop_.stop();
        thread_.join();
    }

    bool sendText(std::string_view text) override
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return false;
        if (refusing_) {
            ++refused_;
            arrived_.notify_all();
            return false;
        }
        frames_.emplace_back(text);
        arrived_.notify_all();
        return true;
    }
    bool isOpen() const override
    {
        std::lock_guard lock(mutex_);
        return open_;
    }
    void close() override { setOpen(false); }
    boost::asio::io_context& loop() override { return loop_; }

    void setOpen(bool open)
    {
        std::lock_guard lock(mutex_);
        open_ = open;
    }

    // The connection stays open but its sends fail, as when it goes between the check and the send.
    void setRefusing(bool refusing)
    {
        std::lock_guard lock(mutex_);
        refusing_ = refusing;
    }

    // Waits until `count` sends have been refused in all.
    bool waitRefused(int count, std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return refused_ >= count; });
    }

    // The next recorded frame as JSON, or none when nothing arrives within `timeout`.
    std::optional<Json> nextFrame(std::chrono::milliseconds timeout = std::chrono::seconds(2))
    {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [this] { return !frames_.empty(); }))
            return std::nullopt;
        Json frame;
        const bool parsed = parseJson(frames_.front(), frame);
        frames_.pop_front();
        return parsed ? std::optional<Json>(frame) : std::nullopt;
    }

    // Runs `job` on the loop thread, as the dispatcher does, and returns its result.
    template <class Job>
    auto onLoop(Job job)
    {
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        boost::asio::post(loop_, [&task] { task(); });
        return result.get();
    }

private:
    boost::asio::io_context loop_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> frames_;
    bool open_ = true;
    bool refusing_ = false;
    int refused_ = 0;
    std::thread thread_;
};
