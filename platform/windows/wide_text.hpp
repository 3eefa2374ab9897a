#pragma once
// Between the narrow texts the service passes around and the UTF-16 of the Windows calls, and the errno
// value of a Windows error, for the platform's Windows sources only.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform::windows {

// Narrow texts that name files are in the system code page, as the C library's file calls take them;
// URLs and messages are UTF-8.
std::wstring toWide(std::string_view text, UINT codePage = CP_ACP);
std::string fromWide(std::wstring_view text, UINT codePage = CP_ACP);

// The errno value closest to a GetLastError() code (EIO for one without a match).
int errnoOf(DWORD error);

}  // namespace platform::windows
