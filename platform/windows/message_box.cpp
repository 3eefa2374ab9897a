/*
 * Puts a text before the user: on standard output when that can be written, otherwise in a message
 * box. The box with a time-out is looked up in user32 at run time; if the lookup fails,
 * MessageBoxW is used and the box stays until it is answered.
 */
#include "platform/message_box.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

constexpr DWORD kMessageTimeoutMs = 5000;

// User32's message box with a time-out is exported but not declared in the SDK headers.
using MessageBoxTimeoutFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT, WORD, DWORD);

bool writeToStandardOutput(std::string_view text)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A process without a console may have no standard output at all, which shows as a null or
    // unknown handle.
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN)
        return false;
    DWORD written = 0;
    return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

}  // namespace

void showMessage(std::string_view text, std::string_view caption, bool waitForUser)
{
    // On this path the caption and waitForUser play no part.
    if (writeToStandardOutput(text))
        return;
    const std::wstring wideText = windows::toWide(text, CP_UTF8);
    const std::wstring wideCaption = windows::toWide(caption, CP_UTF8);
    // MB_SERVICE_NOTIFICATION requires a null owner window, so both calls below pass nullptr.
    constexpr UINT kStyle = MB_ICONINFORMATION | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION;
    const auto timed = reinterpret_cast<MessageBoxTimeoutFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "MessageBoxTimeoutW")));
    if (timed)
        timed(nullptr, wideText.c_str(), wideCaption.c_str(), kStyle, 0, waitForUser ? INFINITE : kMessageTimeoutMs);
    else
        MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), kStyle);
}

}  // namespace platform
