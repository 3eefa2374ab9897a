#pragma once
// Where the service keeps its per-user files and where it was started from.
#include <string>

namespace platform {

// The per-user local application-data folder: $XDG_DATA_HOME, else $HOME/.local/share on Linux; the
// known folder LocalAppData (created when missing) on Windows. Empty when there is none.
std::string localAppDataDir();

// The service's run directory: the local application-data folder + /kelmora/vorodor (\kelmora\vorodor
// on Windows), or the program directory when there is no such folder.
std::string serviceRunDir();

// The directory of the running executable, without a trailing separator.
std::string programDir();

// The folder of the static pages: web/ next to the program (the build tree), else the installed pages
// (share/vorodor/web beside the program's bin/).
std::string webRoot();

// The installed folder of the emulators' libraries (lib/vorodor beside the program's bin/).
std::string installedLibraryDir();

// Creates the directory and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& path);

}  // namespace platform
