#pragma once
// The client's connections spread over several threads, one io_context each. Every phase starts
// an operation on each connection, runs all loops until they are done, and is bounded in time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "bench/load/client_connection.hpp"
#include "bench/load/latency_histogram.hpp"
#include "bench/load/load_options.hpp"

class ClientPool {
public:
    explicit ClientPool(const LoadOptions& options);
    ~ClientPool();

    // Each returns false when a connection failed or the phase ran out of time; see error().
    bool open();
    bool runLoad(const MeasureWindow& window);
    bool askAll();
    void closeAll();

    LatencyHistogram latencies() const;
    int answered() const;
    std::size_t replyBytes() const;
    // One answer of askAll.
    std::string sampleReply() const;
    const std::string& error() const { return error_; }

private:
    struct Thread {
        boost::asio::io_context loop{1};
        // Declared after the loop, so the connections go before the loop they run on.
        std::vector<std::unique_ptr<ClientConnection>> connections;
        LatencyHistogram latencies;
    };

    bool runPhase(const std::function<void(ClientConnection&, Thread&)>& start);

    const LoadOptions& options_;
    std::vector<std::unique_ptr<Thread>> threads_;
    std::string error_;
};
