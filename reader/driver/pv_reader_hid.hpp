// PV reader on HID: 64 frame bytes per 65-byte report with report ID 0.
#pragma once

#include <array>
#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/pv/ipv_reader.hpp"
#include "reader/family/pv/pv_family.hpp"
#include "reader/transport/hid.hpp"

namespace Dovrel {

class PVReaderHid : public IPVReader, public Hid, public ReaderDriver {
public:
    static constexpr int kReportSize = 65;
    static constexpr int kPieceSize = kReportSize - 1;

    PVReaderHid() = default;

    bool openDevice(OpenContext& context) override;
    void closeDevice() override { close(); }
    OpenFailure openFailure() const override { return Hid::openFailure(); }
    IReaderFamily& family() override { return family_; }

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    std::array<std::uint8_t, kReportSize> report_{};
    // Its buzzer counts in units of 3 ms; it nests authentications.
    PvFamily family_{*this, 3, MifareAuthentication::nested};
};

}  // namespace Dovrel
