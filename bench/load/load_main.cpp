// bench_ws_load: a WebSocket load client. By default C connections each run a closed loop (send
// one request, wait for its reply, repeat) for D seconds after a warm-up, and one JSON line gives
// the rate and latency percentiles. With --hold S it opens S sessions at once and checks that
// every one answers a request while all are open; one of the answers is printed with the result.
#include <iostream>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "bench/load/client_pool.hpp"
#include "bench/load/load_options.hpp"

namespace {

double millisSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// User and system CPU time of this process so far, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

nlohmann::json runLoad(const LoadOptions& o, ClientPool& pool)
{
    const auto start =
        BenchClock::now() + std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(o.warmup));
    const MeasureWindow window{
        start, start + std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(o.seconds))};
    const auto began = BenchClock::now();
    const double cpuBefore = cpuSeconds();
    if (!pool.runLoad(window))
        return {{"error", pool.error()}};
    // Cores the client kept busy: well below its thread count means it was not the bottleneck.
    const double clientCores = (cpuSeconds() - cpuBefore) / (millisSince(began) / 1000.0);
    const LatencyHistogram latencies = pool.latencies();
    return {{"mode", "load"},
            {"connections", o.connections},
            {"threads", o.threads},
            {"seconds", o.seconds},
            {"messages", latencies.count()},
            {"rate", static_cast<double>(latencies.count()) / o.seconds},
            {"p50_us", latencies.quantile(0.50)},
            {"p99_us", latencies.quantile(0.99)},
            {"reply_bytes", pool.replyBytes()},
            {"client_cores", clientCores}};
}

nlohmann::json runHold(const LoadOptions& o, ClientPool& pool, double openMs)
{
    const auto asked = BenchClock::now();
    if (!pool.askAll())
        return {{"error", pool.error()}};
    return {{"mode", "hold"},
            {"sessions", o.hold},
            {"answered", pool.answered()},
            {"open_ms", openMs},
            {"answer_ms", millisSince(asked)},
            {"reply_bytes", pool.replyBytes()},
            {"reply", pool.sampleReply()}};
}

}  // namespace

int main(int argc, char** argv)
{
    const LoadOptions options = parseLoadOptions(argc, argv);
    try {
        ClientPool pool(options);
        const auto opening = BenchClock::now();
        nlohmann::json result;
        if (!pool.open())
            result = {{"error", "opening " + std::to_string(options.connections) + " connections: " + pool.error()}};
        else if (options.hold > 0)
            result = runHold(options, pool, millisSince(opening));
        else
            result = runLoad(options, pool);
        pool.closeAll();
        std::cout << result.dump() << std::endl;
        const bool complete = !result.contains("error") && (options.hold == 0 || result["answered"] == options.hold);
        return complete ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "bench_ws_load: " << e.what() << '\n';
        return 1;
    }
}
