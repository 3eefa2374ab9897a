/*
 * Loads a shared library and keeps its handle until destruction. The program's directory is tried
 * first, then the loader's own search, then the installed library folder.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include "platform/app_dirs.hpp"

namespace platform {

std::string systemLibraryName(const LibraryName& name)
{
    return name.onLinux;
}

SharedLibrary::SharedLibrary(const std::string& fileName)
{
    const std::string local = programDir() + "/" + fileName;
    handle_ = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A name containing a slash is already a path, so the installed folder is not tried.
    if (!handle_ && fileName.find('/') == std::string::npos) {
        const std::string installed = installedLibraryDir() + "/" + fileName;
        handle_ = dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
}

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const
{
    // Null when no library was loaded or the symbol is not found.
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
