/*
 * Turns arguments, typed or packed into a URL, into a CommandLine by way of getopt_long, and words
 * the help text. commandArguments comes first and yields a plain list, so parseOptions treats both
 * sources alike and launchedByUrl alone tells them apart. One table feeds the short options, the
 * long options and the help lines. getopt keeps its state in globals, so two threads must not
 * parse at once.
 */
#include "host/command_line.hpp"

#include <getopt.h>
#include <array>
#include <cstdlib>

#include "host/message_printer.hpp"

namespace {

constexpr std::string_view kUrlPrefix = "vorodor://start/?";

// What getopt_long gives for an option with a long name only: above every letter.
enum LongOnly : int { kMakeCert = 0x100, kRemoveCert, kNoBrowser };

struct OptionInfo {
    int value;  // the short letter, or a LongOnly code
    const char* longName;
    bool hasArgument;
    const char* help;
};

// A further option needs a row here, a larger array size and a case in parseOptions; one with a
// short letter also belongs in the usage line of optionTable.
constexpr std::array<OptionInfo, 7> kOptions{{
    {'h', "help", false, "Print this information"},
    {'v', "version", false, "Print Version"},
    {'p', "port", true, "Set listen port"},
    {'s', "signal", true, "send signal to process, signal=[start,stop,restart,status]"},
    {kMakeCert, "make-cert", false,
     "Make the certificate for https:// and wss:// and its local CA, trust the CA in this user's browsers, set "
     "tlsEnable; with -s restart, restart the service to use it"},
    {kRemoveCert, "remove-cert", false,
     "Undo --make-cert: remove the certificate, the CA and its trust; clear tlsEnable"},
    {kNoBrowser, "no-browser", false, "Start without opening the browser (as the systemd user service does)"},
}};

// Empty pieces are dropped: "a&&b&" gives a and b. The pieces are copied, so they outlive the
// text.
void splitInto(std::string_view text, char separator, std::vector<std::string>& out)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

// Only a single argument can be a URL. After the prefix, "-p&8080" becomes the two arguments -p
// and 8080. launchedByUrl is set to true but never to false, so the caller must initialise it.
std::vector<std::string> commandArguments(int argc, const char* const* argv, bool& launchedByUrl)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (args.size() != 1)
        return args;

    // A closing quote left at the end would otherwise become part of the last argument.
    std::string piece = args.front();
    if (!piece.empty() && piece.back() == '"')
        piece.pop_back();
    const std::size_t at = piece.find(kUrlPrefix);
    if (piece.size() < kUrlPrefix.size() || at == std::string::npos)
        return args;
    launchedByUrl = true;
    args.clear();
    splitInto(std::string_view(piece).substr(at + kUrlPrefix.size()), '&', args);
    return args;
}

int parseOptions(const std::vector<std::string>& args, CommandLine& out)
{
    // getopt_long wants writable char pointers, so the arguments are copied here. argv points into
    // these strings, which must not change or move while parsing runs.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("vorodor");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::string shortOptions = ":";  // leading ':' tells a missing argument from an unknown option
    // One element more than the table: it stays zeroed and is the end mark getopt_long looks for.
    std::array<option, kOptions.size() + 1> longOptions{};
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        // LongOnly codes do not fit a char and stay out of the short string, which comes out as
        // ":hvp:s:". The long array takes every row, so both spellings of an option return the
        // same value.
        if (kOptions[i].value < kMakeCert) {
            shortOptions += static_cast<char>(kOptions[i].value);
            if (kOptions[i].hasArgument)
                shortOptions += ':';
        }
        longOptions[i] = {kOptions[i].longName, kOptions[i].hasArgument ? required_argument : no_argument, nullptr,
                          kOptions[i].value};
    }

    // Silences getopt's own messages; the cases below print theirs through messagePrinter.
    opterr = 0;
    optind = 0;  // glibc: full re-initialisation, so the parser can run more than once
    int c;
    // The count leaves out the closing null pointer.
    while ((c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), shortOptions.c_str(), longOptions.data(),
                            nullptr)) != -1) {
        switch (c) {
            case 'h':
                out.help = true;
                break;
            case 'v':
                out.version = true;
                break;
            case 'p':
                out.port = optarg;
                break;
            case 's':
                out.signal = optarg;
                break;
            case kMakeCert:
                out.makeCert = true;
                break;
            case kRemoveCert:
                out.removeCert = true;
                break;
            case kNoBrowser:
                out.noBrowser = true;
                break;
            case ':':
                // optind has already moved past the option, so the one before it is the one
                // lacking its argument.
                messagePrinter("Option '%s' requires an argument\n", argv[optind - 1]);
                return -1;
            default:
                // optopt holds the letter of an unknown short option and is 0 for an unknown long
                // one, whose text has to come from argv.
                if (optopt != 0)
                    messagePrinter("Invalid option '-%c'\n", optopt);
                else
                    messagePrinter("Invalid option '%s'\n", argv[optind - 1]);
                return -1;
        }
    }
    return 0;
}

std::string optionTable()
{
    std::string text = "Usage: vorodor [hvp:s:]\nOptions:\n";
    for (const auto& o : kOptions) {
        std::string names = o.value < kMakeCert ? std::string("  -") + static_cast<char>(o.value) + "|--" + o.longName
                                                : std::string("  --") + o.longName;
        if (o.hasArgument)
            names += " <value>";
        // Pads the names to column 28, with at least one space for longer ones: "  -h|--help" has
        // 11 characters and gets 17 spaces.
        names.resize(std::max<std::size_t>(names.size() + 1, 28), ' ');
        text += names + o.help + "\n";
    }
    return text;
}

// Text that does not start with a number gives 0.
int portFromOption(const std::string& value)
{
    return std::atoi(value.c_str());
}
