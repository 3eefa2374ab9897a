// Common face of the USB-attached transports (HID and raw USB), so that the
// reader can ask any driver whether its device is open and close it.
#pragma once

#include <cstdint>

namespace Dovrel {

class IUsb {
public:
    // Opens from a system device the caller already holds (a file descriptor
    // on Linux); interfaceNo < 0 claims nothing.
    virtual bool open(std::intptr_t sysDevice, int interfaceNo) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual ~IUsb() = default;
};

}  // namespace Dovrel
