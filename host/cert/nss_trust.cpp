/*
 * Edits the trust lists of NSS databases by running certutil, and words the shell commands that do
 * the same by hand. nssStores finds the databases under a home folder, and addAuthority and
 * removeAuthority then work on one store at a time. Each certutil run goes through one helper that
 * folds the outcome of the process into a TrustStep, and a step that is not ok ends the sequence
 * and goes back to the caller. Nothing is remembered between calls: whether a database exists is
 * looked up on disk each time.
 */
#include "host/cert/nss_trust.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/run_program.hpp"

namespace cert {

namespace {

namespace fs = std::filesystem;

// The timeout message in certutil() spells out this number, so change both together.
constexpr auto kCertutilTimeout = std::chrono::seconds(30);
// The three fields stand for TLS, e-mail and object signing: C in the first alone trusts the
// authority to issue server certificates and leaves the other two uses untrusted.
constexpr const char* kTrustFlags = "C,,";
// certutil deletes one certificate per call; a nickname never holds more than a few.
constexpr int kMaxDeletes = 16;

// The sql: prefix selects the SQLite format, whose cert9.db is the file hasDatabase looks for.
std::string database(const NssStore& store)
{
    return "sql:" + store.dir;
}

bool hasDatabase(const NssStore& store)
{
    std::error_code ec;
    return fs::exists(fs::path(store.dir) / "cert9.db", ec);
}

// The last line certutil printed, which names its error.
std::string lastLine(const std::string& output)
{
    std::string text = output;
    // Trailing line ends go first, or the last line would come out empty: "a\nb\n" gives "b".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::size_t at = text.find_last_of('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The causes are tried in order: a program that was not found, another start error, a timeout,
// then a failing exit, whose last output line becomes the detail. That last case is the one
// notFound reads.
TrustStep certutil(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"certutil"};
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::ProgramRun run = platform::runProgram(argv, kCertutilTimeout);
    TrustStep step;
    step.ok = run.succeeded();
    if (run.startError == ENOENT) {
        step.certutilMissing = true;
        step.detail = "certutil is not installed (Debian and Ubuntu: apt install libnss3-tools)";
    } else if (run.startError != 0) {
        step.detail = "certutil cannot be run: " + std::system_category().message(run.startError);
    } else if (run.timedOut) {
        step.detail = "certutil did not finish within 30 s";
    } else if (!step.ok) {
        step.detail = lastLine(run.output);
    }
    return step;
}

// Folders made here are the user's own: owner-only, as NSS makes them.
bool makeOwnerFolder(const fs::path& dir, std::string& error)
{
    std::error_code ec;
    // Parent first, because create_directory makes a single level: .pki, then .pki/nssdb. A folder
    // that already exists keeps its permissions.
    for (const fs::path& level : {dir.parent_path(), dir}) {
        if (fs::is_directory(level, ec))
            continue;
        if (fs::exists(level, ec)) {
            error = level.string() + " is not a folder";
            return false;
        }
        fs::create_directory(level, ec);
        if (!ec)
            fs::permissions(level, fs::perms::owner_all, ec);
        if (ec) {
            error = "cannot make " + level.string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

TrustStep ensureDatabase(const NssStore& store)
{
    if (hasDatabase(store))
        return {true, false, 0, ""};
    TrustStep step;
    if (!makeOwnerFolder(store.dir, step.detail))
        return step;
    // Without --empty-password certutil would ask for a new password.
    return certutil({"-N", "-d", database(store), "--empty-password"});
}

// Depends on certutil's own wording: with any other text removeAuthority reports the step as
// failed.
bool notFound(const TrustStep& step)
{
    return step.detail.find("could not find certificate named") != std::string::npos;
}

}  // namespace

std::vector<NssStore> nssStores(const std::string& homeDir)
{
    std::vector<NssStore> stores{{"Chromium (" + homeDir + "/.pki/nssdb)", homeDir + "/.pki/nssdb"}};
    std::error_code ec;
    std::vector<fs::path> profiles;
    // A missing Firefox folder sets ec, so the loop is skipped and the shared store alone is
    // returned.
    for (fs::directory_iterator it(fs::path(homeDir) / ".mozilla" / "firefox", ec), end; !ec && it != end;
         it.increment(ec))
        if (fs::exists(it->path() / "cert9.db", ec))
            profiles.push_back(it->path());
    // Directory order is unspecified; sorting keeps the order of stores and messages the same from
    // run to run.
    std::sort(profiles.begin(), profiles.end());
    for (const auto& p : profiles)
        stores.push_back({"Firefox profile " + p.filename().string(), p.string()});
    return stores;
}

TrustStep addAuthority(const NssStore& store, const std::string& nickname, const std::string& caPemPath)
{
    TrustStep step = ensureDatabase(store);
    if (!step.ok)
        return step;
    // Old entries go before the new one is added, so the nickname ends up naming just this
    // authority.
    step = removeAuthority(store, nickname);
    if (!step.ok)
        return step;
    return certutil({"-A", "-d", database(store), "-t", kTrustFlags, "-n", nickname, "-i", caPemPath});
}

TrustStep removeAuthority(const NssStore& store, const std::string& nickname)
{
    if (!hasDatabase(store))
        return {true, false, 0, ""};
    // The normal way out is a delete that fails because nothing is left: with two entries, two
    // calls succeed, the third is not found, and the result is ok with removed = 2. Any other
    // failure is returned as it is.
    for (int removed = 0; removed < kMaxDeletes; ++removed) {
        TrustStep step = certutil({"-D", "-d", database(store), "-n", nickname});
        if (!step.ok)
            return notFound(step) ? TrustStep{true, false, removed, ""} : step;
    }
    return {false, false, kMaxDeletes,
            "more than " + std::to_string(kMaxDeletes) + " certificates are named '" + nickname + "'"};
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the text, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string addCommand(const NssStore& store, const std::string& nickname, const std::string& caPemPath)
{
    // Joined with &&, so a failing step keeps the later ones from running.
    const std::string make = hasDatabase(store) ? ""
                                                : "mkdir -p " + shellQuoted(store.dir) + " && certutil -N -d " +
                                                      shellQuoted(database(store)) + " --empty-password && ";
    return make + "certutil -d " + shellQuoted(database(store)) + " -A -t " + shellQuoted(kTrustFlags) + " -n " +
           shellQuoted(nickname) + " -i " + shellQuoted(caPemPath);
}

std::string removeCommand(const NssStore& store, const std::string& nickname)
{
    return "certutil -d " + shellQuoted(database(store)) + " -D -n " + shellQuoted(nickname);
}

}  // namespace cert
