#pragma once
// Who runs the process and on which machine: for naming what is made on the user's behalf and for
// finding the user's own files.
#include <string>

namespace platform {

// The login name of the effective user, or its numeric id when it has no name.
std::string userName();

// The machine's host name; "localhost" when it cannot be read.
std::string hostName();

// $HOME, else the home directory of the effective user; empty when neither is known.
std::string homeDir();

}  // namespace platform
