#include "platform/open_url.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

namespace platform {

void openUrl(const std::string& url)
{
    const std::wstring wideUrl = windows::toWide(url, CP_UTF8);
    // Tests name a program of their own (which under Wine need not exist): then no browser opens.
    if (const char* browser = std::getenv("VORODOR_BROWSER"); browser && *browser) {
        ShellExecuteW(nullptr, L"open", windows::toWide(browser).c_str(), wideUrl.c_str(), nullptr, SW_SHOWNORMAL);
        return;
    }
    ShellExecuteW(nullptr, L"open", wideUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace platform
