/*
 * Runs many client connections in phases, with each group of connections tied to one io_context.
 * Every phase goes through runPhase(), which starts fresh threads, runs the loops until they have
 * no work or time is up, and joins the threads. Results are gathered only after the join, so
 * connections and histograms need no locks. The first error is kept for good, so later phases also
 * return false.
 */
#include "bench/load/client_pool.hpp"

#include <thread>

#include <boost/asio/ip/address.hpp>

namespace {

// After a time-out the aborted operations need a moment to complete with their errors.
constexpr auto kDrainTime = std::chrono::seconds(1);

}  // namespace

ClientPool::ClientPool(const LoadOptions& options) :
    options_(options)
{
    // make_address accepts only a numeric address and throws on anything else, such as a host
    // name.
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address(options.host), options.port);
    for (int i = 0; i < options.threads; ++i)
        threads_.push_back(std::make_unique<Thread>());
    for (int i = 0; i < options.connections; ++i) {
        // Deals connections out in turn: 10 connections on 4 threads give 3, 3, 2 and 2.
        Thread& t = *threads_[static_cast<std::size_t>(i % options.threads)];
        t.connections.push_back(std::make_unique<ClientConnection>(t.loop, options, server));
    }
}

ClientPool::~ClientPool() = default;

bool ClientPool::runPhase(const std::function<void(ClientConnection&, Thread&)>& start)
{
    const auto limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(options_.timeout));
    // Threads write their own elements at the same time. With vector<bool> neighbours could share
    // a byte and the writes would race.
    std::vector<char> timedOut(threads_.size(), 0);
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        running.emplace_back([this, i, limit, &start, &timedOut] {
            Thread& t = *threads_[i];
            // A loop that ran out of work in the previous phase stays stopped, and run_for would
            // return at once without this.
            t.loop.restart();
            // Connections that failed earlier sit out. The operations start on the loop's own
            // thread, before it runs.
            for (auto& c : t.connections)
                if (c->ok())
                    start(*c, t);
            t.loop.run_for(limit);
            // A stopped loop ran out of work, so the phase finished; otherwise the time limit cut
            // it short.
            if (t.loop.stopped())
                return;
            timedOut[i] = 1;
            for (auto& c : t.connections)
                c->abort();
            t.loop.run_for(kDrainTime);
        });
    }
    for (auto& r : running)
        r.join();
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        // Checked before the same thread's connections, so the time-out is reported rather than
        // the errors its aborts caused.
        if (timedOut[i] && error_.empty())
            error_ = "time-out after " + std::to_string(options_.timeout) + " s";
        for (auto& c : threads_[i]->connections)
            if (!c->ok() && error_.empty())
                error_ = c->error();
    }
    return error_.empty();
}

bool ClientPool::open()
{
    return runPhase([](ClientConnection& c, Thread&) { c.open(); });
}

bool ClientPool::runLoad(const MeasureWindow& window)
{
    // Connections on one thread share its histogram, which that thread alone updates.
    return runPhase([&window](ClientConnection& c, Thread& t) { c.runLoop(window, t.latencies); });
}

bool ClientPool::askAll()
{
    return runPhase([](ClientConnection& c, Thread&) { c.askOnce(); });
}

void ClientPool::closeAll()
{
    // The result is ignored, since closing is a best effort. Connections that already failed are
    // skipped.
    runPhase([](ClientConnection& c, Thread&) { c.close(); });
}

LatencyHistogram ClientPool::latencies() const
{
    // Builds a merged copy and leaves the per-thread histograms as they are. Call it between
    // phases, when no thread is adding samples.
    LatencyHistogram all;
    for (const auto& t : threads_)
        all.merge(t->latencies);
    return all;
}

int ClientPool::answered() const
{
    int n = 0;
    for (const auto& t : threads_)
        for (const auto& c : t->connections)
            n += c->answered() ? 1 : 0;
    return n;
}

std::size_t ClientPool::replyBytes() const
{
    // Takes the first non-zero size as the sample; it is that connection's latest reply, not a
    // total.
    for (const auto& t : threads_)
        for (const auto& c : t->connections)
            if (c->replyBytes() > 0)
                return c->replyBytes();
    return 0;
}

std::string ClientPool::sampleReply() const
{
    for (const auto& t : threads_)
        for (const auto& c : t->connections)
            if (c->answered())
                return c->reply();
    return {};
}
