#pragma once
// The ID-card reader's vendor library, loaded at run time. Each call answers what the vendor function
// returned (1 is success); with the library or a function missing it answers 0, as a failed call would.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/shared_library.hpp"

class SdtLibrary {
public:
    // `fileName` is a bare name (program directory first, then the loader's search path) or a full path.
    explicit SdtLibrary(const std::string& fileName);

    // The one vendor library of the process. It stays loaded for the process's life because the
    // library, not any connection, keeps the reader's open state.
    static std::shared_ptr<const SdtLibrary> shared();

    bool loaded() const { return library_.loaded(); }

    int initComm(int port) const;
    int closeComm() const;
    int cardOn() const;
    int authenticate() const;
    // `baseMsg` must hold 192 bytes; the photo file goes into `photoDir` (UTF-8, NUL-terminated).
    int readBaseMsgPhoto(std::uint8_t* baseMsg, int reserved, const char* photoDir) const;

private:
    using PortFn = int (*)(int);
    using PlainFn = int (*)();
    using ReadFn = int (*)(unsigned char*, int, const char*);

    platform::SharedLibrary library_;
    PortFn initComm_ = nullptr;
    PlainFn closeComm_ = nullptr;
    PlainFn cardOn_ = nullptr;
    PlainFn authenticate_ = nullptr;
    ReadFn readBaseMsgPhoto_ = nullptr;
};
