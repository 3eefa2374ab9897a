/*
 * Switches TLS off in the configuration, deletes the files that belong to the local authority and
 * clears its trust entries. Ownership is a chain in which each link needs the one before it:
 * authority, certificate, key. It is settled from handles read before the first change, because
 * once the authority's file is gone neither the chain nor its name could be read. The
 * configuration is saved first, so a failure there stops with the files still in place; later
 * failures are collected and decide the return code.
 */
#include "host/cert/remove_cert.hpp"

#include <filesystem>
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

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = 0600;

// The path is a reference, so the string behind it must outlive the candidate list.
struct Candidate {
    const std::string& path;
    bool ours;
    const char* notOursReason;
};

// The setting changes in cfg before rendering, since the text is made from it, and it is not set
// back when the write fails.
bool saveTlsOff(IniCfg& cfg, std::string& failure)
{
    cfg.setTlsEnable(false);
    std::string text;
    if (!cfg.render(text)) {
        failure = cfg.path() + " cannot be written as INI text";
        return false;
    }
    platform::StagedFiles staged;
    std::string failedPath;
    int error = staged.stage(cfg.path(), text, kOwnerOnly);
    // Commit runs only after staging succeeded; either step's error code ends up in the one
    // message.
    if (error == 0)
        error = staged.commit(failedPath);
    if (error != 0)
        failure = "cannot write " + cfg.path() + ": " + std::system_category().message(error);
    return error == 0;
}

// False when a file of ours stays.
bool removeFiles(const std::vector<Candidate>& candidates, const Say& say)
{
    bool all = true;
    for (const Candidate& c : candidates) {
        std::error_code ec;
        // A file that is already gone is passed over silently, so the command can be repeated
        // after a partial run.
        if (!fs::exists(c.path, ec))
            continue;
        // Leaving a foreign file is not a failure: the result stays true.
        if (!c.ours) {
            say("Left " + c.path + ": " + c.notOursReason + ".");
        } else if (fs::remove(c.path, ec)) {
            say("Removed " + c.path + ".");
        } else {
            say("Cannot remove " + c.path + ": " + ec.message() + ".");
            all = false;
        }
    }
    return all;
}

// Goes on after a failing store, so one bad database does not keep the entry in the others.
bool untrustEverywhere(const CertContext& context, const std::string& nickname, const Say& say)
{
    if (context.homeDir.empty()) {
        say("HOME is not set, so no browser's store was looked at.");
        return false;
    }
    bool all = true;
    bool certutilMissing = false;
    for (const NssStore& store : nssStores(context.homeDir)) {
        // Once certutil is known to be missing it is not tried again; the made-up step still leads
        // to the command for doing it by hand.
        const TrustStep step = certutilMissing ? TrustStep{false, true, 0, ""} : removeAuthority(store, nickname);
        if (step.ok) {
            if (step.removed > 0)
                say("Removed '" + nickname + "' from " + store.label + ".");
            continue;
        }
        all = false;
        if (!step.certutilMissing)
            say("Cannot remove '" + nickname + "' from " + store.label + ": " + step.detail);
        else if (!certutilMissing)
            say(step.detail + "; install it, then run vorodor --remove-cert again.");
        // Updated after the messages, so the advice to install certutil appears for the first
        // store that needs it and not for later ones.
        certutilMissing = certutilMissing || step.certutilMissing;
        say("  To remove it by hand: " + removeCommand(store, nickname));
    }
    return all;
}

}  // namespace

int removeCert(IniCfg& cfg, const CertContext& context, const Say& say)
{
    const CertPlaces places = certPlaces(cfg, context.runDir);
    const CertPtr ca = certFromFile(places.ca);
    const CertPtr crt = certFromFile(places.crt);
    const KeyPtr key = keyFromFile(places.key);
    // The && order also guards the calls: issuedBy and isKeyOf never get a null certificate,
    // because an earlier link has already failed.
    const bool caOurs = ca && isLocalAuthority(ca.get());
    const bool crtOurs = caOurs && crt && issuedBy(crt.get(), ca.get());
    const bool keyOurs = crtOurs && isKeyOf(key.get(), crt.get());
    // The entries carry the name of the authority on disk; without one, the name this user's would have.
    const std::string nickname =
        caOurs ? commonName(ca.get()) : authorityCommonName(context.userName, context.hostName);

    std::string failure;
    if (!saveTlsOff(cfg, failure)) {
        say("Nothing was removed: " + failure + ".");
        return kCertFailed;
    }
    say("Set tlsEnable=false in " + cfg.path() + ".");
    // The authority's key counts as ours without a check, so its empty reason is never printed.
    // Each file is tried even when an earlier one could not be removed.
    const bool filesGone =
        removeFiles({{places.crt, crtOurs, "it was not issued by the local authority"},
                     {places.key, keyOurs, "it is not the key of a certificate the local authority issued"},
                     {places.ca, caOurs, "it is not a local authority made by vorodor --make-cert"},
                     {places.caKey, true, ""}},
                    say);
    const bool untrusted = untrustEverywhere(context, nickname, say);
    for (const std::string& line : systemStoreRemoveHint())
        say(line);
    // A file that stayed outweighs an incomplete trust change.
    if (!filesGone)
        return kCertFailed;
    return untrusted ? kCertDone : kTrustIncomplete;
}

}  // namespace cert
