// KS reader behind a CH340 USB-serial bridge driven through libusb.
#pragma once

#include <cstdint>

#include "reader/ipv_reader.hpp"
#include "reader/usb.hpp"

namespace Dovrel {

class KSReaderCH340 : public IPVReader, public Usb {
public:
    static constexpr std::uint8_t kBulkOut = 0x02;
    static constexpr std::uint8_t kBulkIn = 0x82;

    KSReaderCH340() = default;

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;
};

}  // namespace Dovrel
