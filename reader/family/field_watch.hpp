// A reader that reports changes of its field by itself: the find-ID loop waits on it between polls
// instead of polling a field that has not changed.
#pragma once

#include <cstdint>

namespace Dovrel {

class IFieldWatch {
public:
    enum class Wait : std::uint8_t {
        Changed,  // the field differs from what the last poll saw: poll again
        Quiet,    // nothing changed within the time, or the wait was cancelled
        Failed,   // the reader cannot be watched (gone, or its service stopped)
    };

    // Waits at most timeoutMs for the field to change.
    virtual Wait waitForChange(std::uint32_t timeoutMs) = 0;
    // Called from another thread: a running waitForChange returns Quiet at once.
    virtual void cancelWait() = 0;

protected:
    ~IFieldWatch() = default;
};

}  // namespace Dovrel
