#pragma once
// Trust in the user's NSS databases, through certutil (libnss3-tools): the shared one in
// ~/.pki/nssdb (Chromium and other NSS programs) and each Firefox profile's own.
#include <string>
#include <vector>

namespace cert {

struct NssStore {
    std::string label;  // "Chromium (/home/alice/.pki/nssdb)", for messages
    std::string dir;    // the database folder
};

// ~/.pki/nssdb (which may not exist yet), then every profile under ~/.mozilla/firefox that holds a
// cert9.db.
std::vector<NssStore> nssStores(const std::string& homeDir);

struct TrustStep {
    bool ok = false;
    bool certutilMissing = false;
    int removed = 0;     // certificates deleted under the nickname
    std::string detail;  // what went wrong
};

// Makes the database when missing, then replaces whatever the nickname names with the
// authority in `caPemPath`, trusted to identify web sites.
TrustStep addAuthority(const NssStore& store, const std::string& nickname, const std::string& caPemPath);

// Deletes every certificate under the nickname; a database that does not exist has none.
TrustStep removeAuthority(const NssStore& store, const std::string& nickname);

// The certutil command that adds the authority by hand (making the database first when it is
// missing), or deletes it, quoted for a shell.
std::string addCommand(const NssStore& store, const std::string& nickname, const std::string& caPemPath);
std::string removeCommand(const NssStore& store, const std::string& nickname);

// A text quoted for a POSIX shell, for commands the user is shown.
std::string shellQuoted(const std::string& text);

}  // namespace cert
