/*
 * Turns the command line into a LoadOptions by looking up the flags that take a value in a table
 * of setters, with the numeric ones passing through a range check. Values that depend on other
 * options are filled in after the last argument has been read, so the order of the flags does not
 * matter. An error ends the process in usage(), so parseLoadOptions has no failure result to test.
 */
#include "bench/load/load_options.hpp"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace {

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "bench_ws_load: " << problem << "\n"
              << "usage: bench_ws_load -p PORT [options]\n"
                 "  -p PORT            server port on the host\n"
                 "  --host ADDR        server address (default 127.0.0.1)\n"
                 "  -c N               connections, each a closed loop (default 1)\n"
                 "  -t N               client threads, one io_context each (default min(N, 8))\n"
                 "  -d SECONDS         measured time (default 3)\n"
                 "  -w SECONDS         warm-up before measuring (default 1)\n"
                 "  --login            log in on every connection first\n"
                 "  --user U --pass P  login credentials (default public / Vulmir)\n"
                 "  --message TEXT     the request sent in the loop (default an unknown code 4)\n"
                 "  --hold S           open S logged-in sessions at once and check all S answer\n"
                 "  --timeout SECONDS  bound on each phase (default 20)\n";
    std::exit(2);
}

double toNumber(const std::string& flag, const std::string& text, double low, double high)
{
    // strtod leaves end at the first character it cannot use, so "80x" stops at the x and is
    // rejected; a number too large for a double becomes infinity and fails the range test.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || value < low || value > high)
        usage(flag + " needs a number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

}  // namespace

LoadOptions parseLoadOptions(int argc, char** argv)
{
    LoadOptions o;
    using Setter = std::function<void(const std::string&)>;
    // The setters hold o by reference, so the table must not outlive this call. Integer options
    // drop a fraction: "-c 2.7" gives 2.
    const std::map<std::string, Setter> valued{
        {"-p", [&](const std::string& v) { o.port = static_cast<unsigned short>(toNumber("-p", v, 1, 65535)); }},
        {"--host", [&](const std::string& v) { o.host = v; }},
        {"-c", [&](const std::string& v) { o.connections = static_cast<int>(toNumber("-c", v, 1, 100000)); }},
        {"-t", [&](const std::string& v) { o.threads = static_cast<int>(toNumber("-t", v, 1, 256)); }},
        {"-d", [&](const std::string& v) { o.seconds = toNumber("-d", v, 0.1, 600); }},
        {"-w", [&](const std::string& v) { o.warmup = toNumber("-w", v, 0, 600); }},
        {"--user", [&](const std::string& v) { o.user = v; }},
        {"--pass", [&](const std::string& v) { o.pass = v; }},
        {"--message", [&](const std::string& v) { o.message = v; }},
        {"--hold", [&](const std::string& v) { o.hold = static_cast<int>(toNumber("--hold", v, 1, 100000)); }},
        {"--timeout", [&](const std::string& v) { o.timeout = toNumber("--timeout", v, 0.1, 3600); }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--login") {
            o.login = true;
            continue;
        }
        const auto it = valued.find(arg);
        if (it == valued.end())
            usage("unknown option " + arg);
        if (i + 1 >= argc)
            usage(arg + " needs a value");
        // Consumes the value too, so the loop goes on at the next flag. The value may itself look
        // like a flag: "--user -c" sets the user to "-c".
        it->second(argv[++i]);
    }
    // The range of -p starts at 1, so 0 can only mean that the flag was absent.
    if (o.port == 0)
        usage("-p is required");
    if (o.hold > 0)
        o.connections = o.hold;
    // Must follow the --hold step, which replaces connections: --hold 50 without -t gives 8
    // threads, -c 3 gives 3.
    if (o.threads == 0)
        o.threads = o.connections < kDefaultMaxThreads ? o.connections : kDefaultMaxThreads;
    return o;
}
