#pragma once
// Finding the TLS files that the configuration names, which may be relative to several places.
#include <string>

// The folders a relative name is looked up in, in this order, after the current directory.
struct ConfigFileDirs {
    std::string programDir;
    std::string runDir;  // holds etc/ and logs/
};

// True when `path` names an existing file as given (absolute, or relative to the current directory),
// or joined to the program directory, or joined to the run directory; `path` then holds the path
// found. False for an empty name or one found nowhere (the text is left as it was).
bool resolveConfigFile(std::string& path, const ConfigFileDirs& dirs);
