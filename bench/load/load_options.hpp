#pragma once
// Command line of bench_ws_load.
#include <string>

struct LoadOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    int connections = 1;
    int threads = 0;  // 0: one per connection, at most kDefaultMaxThreads
    double seconds = 3.0;
    double warmup = 1.0;
    bool login = false;
    std::string user = "public";
    std::string pass = "Vulmir";
    std::string message = R"({"ack":"1","code":4})";
    int hold = 0;           // > 0: open this many sessions at once and check each answers, instead of a load run
    double timeout = 20.0;  // seconds any phase may take before the run fails
};

inline constexpr int kDefaultMaxThreads = 8;

// Exits with a usage text on a bad command line.
LoadOptions parseLoadOptions(int argc, char** argv);
