#include "platform/open_url.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

namespace platform {

void openUrl(const std::string& url)
{
    const char* browser = std::getenv("VORODOR_BROWSER");
    const char* program = (browser && *browser) ? browser : "xdg-open";

    // Fork twice so the browser is adopted by init and never becomes a zombie of the service.
    const pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            ::dup2(devnull, STDERR_FILENO);
        }
        ::execlp(program, program, url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace platform
