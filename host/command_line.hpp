#pragma once
// The command line: -h, -v, -p PORT, -s SIGNAL (short or long spellings), --make-cert, --remove-cert,
// --no-browser, or one argument that is a "vorodor://start/?" URL whose '&'-separated pieces are read as the same
// options.
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    bool help = false;
    bool version = false;
    std::optional<std::string> port;
    std::optional<std::string> signal;
    bool makeCert = false;
    bool removeCert = false;
    bool noBrowser = false;
};

// The arguments to parse (without the program name). Sets `launchedByUrl` when the only argument
// holds the URL prefix.
std::vector<std::string> commandArguments(int argc, const char* const* argv, bool& launchedByUrl);

// 0 on success; otherwise the error was printed and the result is the exit code.
int parseOptions(const std::vector<std::string>& args, CommandLine& out);

// The option table printed by -h.
std::string optionTable();

// C atoi on the option value: the leading decimal number, 0 when there is none.
int portFromOption(const std::string& value);

// A -p value that names no TCP port: refused. 0, which a text also reads as, is ignored instead.
constexpr bool isRefusedPort(int port)
{
    return port < 0 || port > 65535;
}
