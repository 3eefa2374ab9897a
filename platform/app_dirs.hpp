#pragma once
// Where the service keeps its per-user files and where it was started from.
#include <string>

namespace platform {

// The per-user local application-data folder: $XDG_DATA_HOME, else $HOME/.local/share.
// Empty when neither is set.
std::string localAppDataDir();

// The service's run directory: the local application-data folder + /kelmora/vorodor, or the program
// directory when there is no such folder.
std::string serviceRunDir();

// The directory of the running executable (/proc/self/exe), without a trailing slash.
std::string programDir();

// Creates the directory and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& path);

}  // namespace platform
