#pragma once
// What every connection of the server shares: the configuration, the counters and the HTTP service.
#include <atomic>
#include <cstdint>
#include <memory>

#include "server/connection_deadlines.hpp"
#include "server/http_service.hpp"
#include "server/server_stats.hpp"

class IniCfg;
class WorkerPool;
namespace boost::asio::ssl {
class context;
}

struct ServerContext {
    std::shared_ptr<const IniCfg> cfg;
    ServerStats stats;
    std::atomic<std::int32_t> sessionCount{0};  // `SessionCount`: live WebSocket sessions
    std::unique_ptr<HttpService> http;
    WorkerPool* workers = nullptr;
    boost::asio::ssl::context* tls = nullptr;  // set when the port serves TLS
    int perWorkerLimit = 1;
    ConnectionDeadlines deadlines;
};
