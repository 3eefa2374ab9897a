#pragma once
// A vendor library loaded at run time (dlopen; LoadLibrary on Windows): first from the program directory, then through the loader's
// search path, then from the installed folder of the emulators' libraries (so an installed stand-in
// never hides a vendor's library). A missing library leaves every symbol null, so callers fail the way
// the vendor call would.
#include <string>

namespace platform {

// A vendor library's file name on each system.
struct LibraryName {
    const char* onLinux;    // "libsdtapi.so"
    const char* onWindows;  // "SDTAPI.DLL"
};

// The name this system's build loads.
std::string systemLibraryName(const LibraryName& name);

class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& fileName);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Null when the library or the symbol is missing.
    void* symbol(const char* name) const;

    template <class Fn>
    Fn function(const char* name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void* handle_ = nullptr;
};

}  // namespace platform
