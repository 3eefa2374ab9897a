/*
 * Maps an errno to the cause of a failed open, and a cause to its text for the log.
 */
#include "reader/transport/open_failure.hpp"

#include <cerrno>

namespace Dovrel {

const char* openFailureText(OpenFailure failure)
{
    switch (failure) {
        case OpenFailure::None:
            return "no failure";
        case OpenFailure::Unknown:
            return "the cause is not known";
        case OpenFailure::NotDriven:
            return "no driver for the device type in this build";
        case OpenFailure::NoDevice:
            return "no device";
        case OpenFailure::NoAnswer:
            return "the device does not answer";
        case OpenFailure::Busy:
            return "the device is busy in another program";
        case OpenFailure::PermissionDenied:
            return "permission denied on the device node";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new one lacks its text.
    return "unknown";
}

OpenFailure openFailureOfErrno(int error)
{
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailure::PermissionDenied;
        case EBUSY:
            return OpenFailure::Busy;
        default:
            // Errno 0 ends here too: Hid::openById clears errno first, so a device that was not
            // found gives NoDevice.
            return OpenFailure::NoDevice;
    }
}

}  // namespace Dovrel
