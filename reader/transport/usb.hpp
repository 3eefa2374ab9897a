// Raw USB transport over libusb with a private context. Up to 32 claimed
// interfaces are tracked so that close can hand them back to the kernel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/transport/device_ids.hpp"
#include "reader/transport/iusb.hpp"
#include "reader/transport/open_failure.hpp"

struct libusb_context;
struct libusb_device_handle;

namespace Dovrel {

class Usb : public IUsb {
public:
    static constexpr int kClosed = -99;
    static constexpr int kUnknownBaudRate = -2;
    static constexpr std::size_t kClaimSlots = 32;

    Usb();
    Usb(const Usb&) = delete;
    Usb& operator=(const Usb&) = delete;
    ~Usb() override;

    bool open(std::intptr_t sysDevice, int interfaceNo) override;
    void close() override;
    bool isOpen() const override;

    // Opens the first device with these ids and claims interfaceNo (>= 0);
    // a failed claim closes the handle again.
    bool openById(UsbId id, int interfaceNo);
    // Why the last openById failed.
    OpenFailure openFailure() const { return openFailure_; }
    int claimInterface(int n);

    // One bulk transfer each; bytes transferred or the negative libusb error.
    int write(std::uint8_t endpoint, const std::uint8_t* buf, int length, unsigned timeoutMs);
    int read(std::uint8_t endpoint, std::uint8_t* buf, int cap, unsigned timeoutMs);

    // CH340 line speed; 0 on success.
    int setBaudRate(std::uint32_t baud);
    int resetDevice();

    const std::array<int, kClaimSlots>& claimed() const { return claimed_; }

private:
    bool claimOrClose(int interfaceNo);
    // libusb's code of opening the first device with the ids; LIBUSB_ERROR_NOT_FOUND when none is attached.
    int openFirst(UsbId id);

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::array<int, kClaimSlots> claimed_;
    OpenFailure openFailure_ = OpenFailure::None;
};

}  // namespace Dovrel
