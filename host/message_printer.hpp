#pragma once
// Every text the service prints goes through here: shown as the platform shows messages (standard
// output; on Windows a message box when there is none), unless messages are suppressed (a launch by
// URL, or a start request, which must stay silent).

struct ProcessFlags {
    bool launchedByUrl = false;
    bool suppressMessages = false;
    bool waitForUser = false;  // -h and -v: a message box stays until dismissed
};

ProcessFlags& processFlags();

// printf-style; returns the formatted length (also while suppressed), or -1 on a formatting error.
int messagePrinter(const char* format, ...) __attribute__((format(printf, 1, 2)));
