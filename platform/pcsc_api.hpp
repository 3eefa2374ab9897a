// The PC/SC client interface: the system's own smart-card API on Windows, pcsc-lite's copy of it on
// Linux (its headers, found through pkg-config, keep Windows' names and types).
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <winscard.h>

#include <cstdio>

// pcsc-lite's text of a result; Windows has none for PC/SC results, so the number stands for it.
inline const char* pcsc_stringify_error(LONG result)
{
    thread_local char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}
#else
#include <reader.h>
#include <winscard.h>
#include <wintypes.h>
#endif
