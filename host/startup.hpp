#pragma once

// The whole life of the process, from the command line to the exit code.
int runService(int argc, const char* const* argv);
