/*
 * Answers who runs the process, and where, from the effective user id, the password database, HOME
 * and gethostname. Missing facts become fallbacks or an empty string, so callers get no error
 * code.
 */
#include "platform/user_account.hpp"

#include <pwd.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The password-database entry of the effective user, copied out; false when there is none.
bool accountEntry(std::string& name, std::string& home)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is no error for getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    // The entry's pointers lead into buffer, so the texts are copied before it goes.
    name = found->pw_name ? found->pw_name : "";
    home = found->pw_dir ? found->pw_dir : "";
    return true;
}

}  // namespace

std::string userName()
{
    std::string name, home;
    if (accountEntry(name, home) && !name.empty())
        return name;
    return std::to_string(::geteuid());
}

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is never handed out, so the zero fill keeps the name terminated even if it is
    // cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string homeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::string name, home;
    return accountEntry(name, home) ? home : std::string();
}

}  // namespace platform
