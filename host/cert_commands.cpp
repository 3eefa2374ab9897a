/*
 * Runs the certificate commands: refuses option mixes, gathers folders and names into a context,
 * calls the command with a printer for its messages, and settles whether the process goes on to a
 * restart. Call wantsCertCommand first, because runCertCommand takes anything without makeCert as
 * a removal.
 */
#include "host/cert_commands.hpp"

#include "host/cert/make_cert.hpp"
#include "host/cert/remove_cert.hpp"
#include "host/message_printer.hpp"
#include "platform/app_dirs.hpp"
#include "platform/pid_file.hpp"
#include "platform/user_account.hpp"

namespace {

constexpr const char* kRestart = "restart";

// Empty when the options go together.
const char* refusal(const CommandLine& options, bool launchedByUrl)
{
    if (options.makeCert && options.removeCert)
        return "--make-cert and --remove-cert cannot be used together";
    // A page could otherwise change the user's certificates and browser trust through the URL scheme.
    if (launchedByUrl)
        return "--make-cert and --remove-cert are not taken from a vorodor:// URL";
    if (options.signal && *options.signal != kRestart)
        return "--make-cert and --remove-cert go only with -s restart";
    return "";
}

void printNextStep(const IniCfg& cfg, const RunPaths& paths)
{
    const std::string host = cfg.srvHost().empty() ? "127.0.0.1" : cfg.srvHost();
    const std::string where = host + ":" + std::to_string(cfg.port()) + "/";
    const std::string urls =
        cfg.tlsEnable() ? "https://" + where + " and wss://" + where : "http://" + where + " and ws://" + where;
    // A pid of 0 means that no service is running.
    if (const auto pid = platform::PidFile(paths.pidFile).runningPid(); pid != 0)
        messagePrinter("vorodor is running (pid %d) on its old settings: restart it (vorodor -s restart) to serve %s\n",
                       static_cast<int>(pid), urls.c_str());
    else
        messagePrinter("Once started, vorodor serves %s\n", urls.c_str());
}

}  // namespace

bool wantsCertCommand(const CommandLine& options)
{
    return options.makeCert || options.removeCert;
}

int runCertCommand(const CommandLine& options, bool launchedByUrl, IniCfg& cfg, const RunPaths& paths, bool& restart)
{
    // Set first, so that a refusal or a failed command leaves it false.
    restart = false;
    if (const std::string why = refusal(options, launchedByUrl); !why.empty()) {
        messagePrinter("%s\n", why.c_str());
        return cert::kCertFailed;
    }
    const cert::CertContext context{paths.runDir, platform::programDir(), platform::homeDir(), platform::userName(),
                                    platform::hostName()};
    const cert::Say say = [](const std::string& line) { messagePrinter("%s\n", line.c_str()); };
    const int rc = options.makeCert ? cert::makeCert(cfg, context, say) : cert::removeCert(cfg, context, say);
    // An incomplete trust change does not stop here: the configuration is already written, so the
    // service still needs its restart.
    if (rc == cert::kCertFailed)
        return rc;
    // refusal lets no signal but restart through, so its mere presence is enough.
    restart = options.signal.has_value();
    if (!restart)
        printNextStep(cfg, paths);
    return rc;
}
