/*
 * Carries out the make-certificate command from the configured host name to the browsers' trust
 * stores. It first checks names and places, then keeps or makes an authority, issues a fresh
 * server certificate, and writes all files together with the changed configuration. Trust stores
 * come last, as they are given the path of the authority file just written. Problems up to the
 * writing end the command, while a store that cannot be changed only alters the exit code.
 */
#include "host/cert/make_cert.hpp"

#include <ctime>
#include <system_error>

#include "host/cert/cert_places.hpp"
#include "host/cert/certificate_checks.hpp"
#include "host/cert/certificates.hpp"
#include "host/cert/nss_trust.hpp"
#include "host/cert/pem_text.hpp"
#include "host/cert/system_store_hint.hpp"
#include "platform/staged_files.hpp"

namespace cert {

namespace {

constexpr mode_t kPublicFile = 0644;
constexpr mode_t kOwnerOnly = 0600;
constexpr std::time_t kDaySeconds = 24 * 60 * 60;

// `reason` comes without a final full stop, which is added here.
int fail(const Say& say, const std::string& reason)
{
    say("No certificate was made: " + reason + ".");
    return kCertFailed;
}

std::string osError(int error)
{
    return std::system_category().message(error);
}

// The authority on disk when it can sign a certificate for `names` that it outlives; else a new one.
bool authorityFor(KeyedCert existing, const std::vector<ServedName>& names, const CertContext& context,
                  KeyedCert& authority, bool& made)
{
    // One day more than the server certificate lasts: 398 days against 397, so the authority is
    // still valid when the certificate issued next expires.
    const std::time_t until = std::time(nullptr) + (kServerDays + 1) * kDaySeconds;
    // The authority is kept or replaced as a whole: if the key does not match, the names have
    // changed or too little time is left, a new pair is made and `existing` is dropped.
    made = !authorityFits(existing, names, until);
    if (!made)
        authority = std::move(existing);
    return !made || makeAuthority(authorityCommonName(context.userName, context.hostName), names, authority);
}

// Nothing means that it stopped before the commit; Partly means that the commit itself failed, so
// some files may be new and others old.
enum class Written { All, Nothing, Partly };

// Every file and the configuration in place, or none of them (but for a failed rename, which the
// checks before make unlikely).
Written writeAll(IniCfg& cfg, const CertPlaces& places, const KeyedCert& authority, const KeyedCert& server,
                 std::string& failure)
{
    // Set before rendering so that the text to be written contains it. The change stays in `cfg`
    // even when a later step fails.
    cfg.setTlsEnable(true);
    std::string config;
    if (!cfg.render(config)) {
        failure = cfg.path() + " cannot be written as INI text";
        return Written::Nothing;
    }
    // A kept authority is written again too, so its files get these modes on every run.
    const struct {
        const std::string& path;
        std::string text;
        mode_t mode;
    } files[] = {
        {places.caKey, keyPem(authority.key.get()), kOwnerOnly},
        {places.ca, certPem(authority.cert.get()), kPublicFile},
        {places.key, keyPem(server.key.get()), kOwnerOnly},
        {places.crt, certPem(server.cert.get()), kPublicFile},
        {cfg.path(), config, kOwnerOnly},
    };
    platform::StagedFiles staged;
    for (const auto& f : files) {
        // Tested before staging, as an empty text would otherwise replace a usable file.
        if (f.text.empty()) {
            failure = "the PEM text of " + f.path + " could not be made";
            return Written::Nothing;
        }
        // Every file is staged before the first is replaced, so an unwritable directory shows up
        // while the old set is still complete. Returning here leaves without a commit.
        if (const int error = staged.stage(f.path, f.text, f.mode); error != 0) {
            failure = "cannot write " + f.path + ": " + osError(error);
            return Written::Nothing;
        }
    }
    std::string failedPath;
    if (const int error = staged.commit(failedPath); error != 0) {
        failure = "cannot replace " + failedPath + ": " + osError(error);
        return Written::Partly;
    }
    return Written::All;
}

// Drops the entries of an authority this one replaces, then adds this one.
TrustStep replaceTrust(const NssStore& store, const std::vector<std::string>& oldNicknames, const std::string& nickname,
                       const std::string& caPath)
{
    // Stops at the first entry that cannot be removed and does not add the new authority, so the
    // store is reported as not trusting it.
    for (const std::string& old : oldNicknames)
        if (TrustStep step = removeAuthority(store, old); !step.ok)
            return step;
    return addAuthority(store, nickname, caPath);
}

// Adds the authority to every store; false when some store is left without it.
bool trustEverywhere(const CertContext& context, const std::vector<std::string>& oldNicknames,
                     const std::string& nickname, const std::string& caPath, const Say& say)
{
    if (context.homeDir.empty()) {
        say("HOME is not set, so no browser's store was changed.");
        return false;
    }
    bool all = true;
    // Once certutil is found missing, the remaining stores are not tried but still get their line
    // for adding by hand. With three stores and no certutil, the user sees one request to install
    // it and three commands.
    bool certutilMissing = false;
    for (const NssStore& store : nssStores(context.homeDir)) {
        const TrustStep step =
            certutilMissing ? TrustStep{false, true, 0, ""} : replaceTrust(store, oldNicknames, nickname, caPath);
        if (step.ok) {
            say("Trusted by " + store.label + ".");
            continue;
        }
        all = false;
        if (!step.certutilMissing)
            say("Not trusted by " + store.label + ": " + step.detail);
        else if (!certutilMissing)
            say(step.detail + "; install it, then run vorodor --make-cert again.");
        // Updated only after the messages above, which need the old value to tell the first store
        // without certutil from the later ones.
        certutilMissing = certutilMissing || step.certutilMissing;
        say("  To add it by hand: " + addCommand(store, nickname, caPath));
    }
    if (all)
        say("Browsers that are running take it when they start again.");
    return all;
}

}  // namespace

// Nothing is generated until the names and places have passed, and nothing is written until both
// certificates exist, so an early failure leaves the files as they were.
int makeCert(IniCfg& cfg, const CertContext& context, const Say& say)
{
    std::vector<ServedName> names;
    std::string error;
    if (!servedNames(cfg.srvHost(), names, error))
        return fail(say, error);
    const CertPlaces places = certPlaces(cfg, context.runDir);
    if (!distinctPlaces(places, error))
        return fail(say, error);

    // The old name is read before authorityFor moves this pair away. An authority that is not one
    // of ours gives an empty name, so its trust entries are never put up for removal.
    KeyedCert existing{certFromFile(places.ca), keyFromFile(places.caKey)};
    // An authority replaced under another name leaves its old trust entries to be removed.
    const std::string previousName =
        existing.cert && isLocalAuthority(existing.cert.get()) ? commonName(existing.cert.get()) : "";
    KeyedCert authority, server;
    bool madeAuthority = false;
    if (!authorityFor(std::move(existing), names, context, authority, madeAuthority))
        return fail(say, "the certificate authority could not be made");
    if (!issueServerCertificate(authority, names, server))
        return fail(say, "the service's certificate could not be signed");
    switch (writeAll(cfg, places, authority, server, error)) {
        case Written::All:
            break;
        case Written::Nothing:
            return fail(say, error);
        // Does not go through fail, whose "No certificate was made" would be wrong once some files
        // may have been replaced.
        case Written::Partly:
            say("The files are not all in place: " + error + "; run vorodor --make-cert again.");
            return kCertFailed;
    }

    // Read from the certificate rather than built again, because a kept authority carries the user
    // and host names of the day it was made.
    const std::string nickname = commonName(authority.cert.get());
    if (madeAuthority)
        say("Made the local certificate authority '" + nickname + "', valid until " + expiryText(authority.cert.get()) +
            " and only for " + namesText(names) + ": " + places.ca + " (its key, owner-only: " + places.caKey + ").");
    else
        say("Kept the local certificate authority '" + nickname + "' (valid until " + expiryText(authority.cert.get()) +
            "): " + places.ca + ".");
    say("Issued the service's certificate for " + namesText(names) + ", valid until " + expiryText(server.cert.get()) +
        ": " + places.crt + " (its key, owner-only: " + places.key + ").");
    say("Set tlsEnable=true in " + cfg.path() + ".");
    if (isIpAddress(cfg.srvHost()))
        say("Note: srvHost is an IP address; browsers send no server name for one, and the service refuses TLS "
            "handshakes without the server name srvHost asks for.");
    // Only a warning, since the files are already written and the user must decide which one to
    // move.
    for (const std::string& shadow : shadowingFiles(cfg, places, {context.programDir, context.runDir}))
        say("Warning: the service reads " + shadow +
            " first, a file of the same relative name; move it away, or set "
            "an absolute path in the configuration.");

    std::vector<std::string> oldNicknames;
    // If the host was renamed from desk to lab and a new authority was made, the entry ending in
    // alice@desk goes and alice@lab is added. A kept authority has the same name, so nothing is
    // removed.
    if (!previousName.empty() && previousName != nickname)
        oldNicknames.push_back(previousName);
    const bool trusted = trustEverywhere(context, oldNicknames, nickname, places.ca, say);
    if (!trusted)
        say("The files are in place and tlsEnable is set; pages work in browsers that trust the authority.");
    for (const std::string& line : systemStoreAddHint(places.ca))
        say(line);
    // Untrusted but complete files give kTrustIncomplete, which lets a calling script tell this
    // from kCertFailed.
    return trusted ? kCertDone : kTrustIncomplete;
}

}  // namespace cert
