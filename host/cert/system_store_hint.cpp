/*
 * Words the commands for the system store as lines for the caller to print, and runs none of them.
 */
#include "host/cert/system_store_hint.hpp"

#include "host/cert/nss_trust.hpp"

namespace cert {

namespace {

// Shared by both hints, so that removal names the file the copy made. update-ca-certificates takes
// only files ending in .crt from this folder.
constexpr const char* kSystemCopy = "/usr/local/share/ca-certificates/vorodor-local-authority.crt";

}  // namespace

std::vector<std::string> systemStoreAddHint(const std::string& caPemPath)
{
    return {
        "To trust it system-wide as well (curl, Python and other programs that use the system's store; needs root):",
        "  sudo cp " + shellQuoted(caPemPath) + " " + kSystemCopy, "  sudo update-ca-certificates"};
}

std::vector<std::string> systemStoreRemoveHint()
{
    return {"If you added it to the system store, remove it there too (needs root):",
            std::string("  sudo rm -f ") + kSystemCopy + " && sudo update-ca-certificates --fresh"};
}

}  // namespace cert
