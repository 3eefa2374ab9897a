#include "platform/shared_library.hpp"

#include <windows.h>

#include "platform/app_dirs.hpp"
#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

HMODULE load(const std::string& path)
{
    // The folder of the library itself is searched for the DLLs it needs, as for the program's own.
    return LoadLibraryExW(windows::toWide(path).c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace

std::string systemLibraryName(const LibraryName& name)
{
    return name.onWindows;
}

SharedLibrary::SharedLibrary(const std::string& fileName)
{
    HMODULE module = load(programDir() + "\\" + fileName);
    // Without a folder in the name the loader searches the system folders, never the current one.
    if (!module)
        module = LoadLibraryExW(windows::toWide(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module && fileName.find_first_of("/\\") == std::string::npos)
        module = load(installedLibraryDir() + "\\" + fileName);
    handle_ = module;
}

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const
{
    return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

}  // namespace platform
