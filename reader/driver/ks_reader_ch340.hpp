// KS reader behind a CH340 USB-serial bridge driven through libusb.
#pragma once

#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/pv/pv_family.hpp"
#include "reader/transport/usb.hpp"

namespace Dovrel {

class KSReaderCH340 : public IPVReader, public Usb, public ReaderDriver {
public:
    static constexpr std::uint8_t kBulkOut = 0x02;
    static constexpr std::uint8_t kBulkIn = 0x82;

    KSReaderCH340() = default;

    // Opens the bridge and brings bridge and reader to 57600 baud.
    bool openDevice(OpenContext& context) override;
    void closeDevice() override { close(); }
    OpenFailure openFailure() const override { return Usb::openFailure(); }
    IReaderFamily& family() override { return family_; }

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    bool negotiateLineSpeed();

    // Its buzzer counts in ms; it sends every authentication in plain.
    PvFamily family_{*this, 1, MifareAuthentication::reactivateFirst};
};

}  // namespace Dovrel
