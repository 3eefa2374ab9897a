// The reader interface the card layers and the reader manager work with.
#pragma once

#include <cstdint>

#include "reader/family/rf_protocol.hpp"
#include "reader/transport/iusb.hpp"

namespace Dovrel {

// Device-type codes (devType); the registry of device types gives each its driver.
enum DeviceType : std::uint8_t {
    kDeviceAuto = 0,
    kDeviceLxHid = 1,
    kDeviceKsSerial = 2,
    kDeviceTdCh9326 = 3,
    kDevicePvHid = 4,
    kDeviceTdSerial = 5,
    kDeviceKsCh340 = 6,
    kDevicePcsc = 7,
    kDeviceRfidLibrary = 255,
};

class IRfReader {
public:
    virtual bool setRfType(std::uint8_t type, bool force) = 0;
    virtual int reservedQuery() = 0;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual void reservedHookFirst() = 0;
    virtual void reservedHookSecond() = 0;
    virtual bool beep(std::uint8_t ms) = 0;
    virtual bool setLed(std::uint8_t n) = 0;
    virtual bool resetRf() = 0;
    virtual ~IRfReader() = default;
    virtual bool isTransportOpen(IUsb* transport) = 0;
    virtual void closeTransport(IUsb* transport) = 0;
};

}  // namespace Dovrel
