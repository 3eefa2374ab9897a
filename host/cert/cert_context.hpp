#pragma once
// What the certificate commands need to know about the process and the user, and how they report.
#include <functional>
#include <string>

namespace cert {

struct CertContext {
    std::string runDir;
    std::string programDir;
    std::string homeDir;  // empty: no browser store can be found
    std::string userName;
    std::string hostName;
};

// One line of the report to the user (without the newline).
using Say = std::function<void(const std::string&)>;

// Exit codes: everything done; the files are made (or removed) but a browser store could not be
// changed; nothing could be done.
inline constexpr int kCertDone = 0;
inline constexpr int kTrustIncomplete = 2;
inline constexpr int kCertFailed = -1;

}  // namespace cert
