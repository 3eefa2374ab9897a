// Why a reader did not open, as far as its transport can tell: passed up to the reader manager, which
// logs it, so that a desk's log says what to fix (plug the reader in, close the other program, give
// this user the device).
#pragma once

#include <cstdint>

namespace Dovrel {

// In the order of how much a cause tells: an automatic search over several types reports the most
// telling one it met.
enum class OpenFailure : std::uint8_t {
    None,
    Unknown,           // the driver does not tell
    NotDriven,         // the device type has no driver in this build
    NoDevice,          // no device with the reader's identity is attached (no serial port to try)
    NoAnswer,          // the device opened, but no reader answered on it
    Busy,              // another program or a kernel driver holds the device
    PermissionDenied,  // the device node refuses this user
};

// The more telling of two causes.
constexpr OpenFailure moreTelling(OpenFailure a, OpenFailure b)
{
    return a > b ? a : b;
}

// "no device", "permission denied on the device node", ...
const char* openFailureText(OpenFailure failure);

// The cause for the errno with which opening a device node failed.
OpenFailure openFailureOfErrno(int error);

}  // namespace Dovrel
