// The CH340 USB-serial bridge of a KS reader: bulk OUT 0x02 / IN 0x82 carry the serial line, the
// vendor request 0x9A sets the bridge's line speed, a reset puts it back to 9600 baud. Interface 0
// is bound to the kernel's serial driver until detached.
#pragma once

#include "sim/readers/pv_reader.hpp"
#include "sim/usb/device.hpp"

namespace sim {

class Ch340Device : public Device {
public:
    Ch340Device(std::shared_ptr<Field> field, unsigned readerLineSpeed);

    int bulk(std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred) override;
    int control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index) override;
    int reset() override;
    int claim(int interfaceNo) override;
    int release(int interfaceNo) override;
    int kernelDriverActive(int interfaceNo) override;
    int detachKernelDriver(int interfaceNo) override;
    int attachKernelDriver(int interfaceNo) override;
    DeviceStatus status() const override;

private:
    unsigned lineSpeed_;
    bool kernelDriver_ = true;
    bool claimed_ = false;
    int resets_ = 0;
};

}  // namespace sim
