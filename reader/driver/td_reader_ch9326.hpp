// TD reader behind a CH9326 HID-to-UART bridge: 33-byte reports holding
// report ID 0, a count byte and up to 31 frame bytes.
#pragma once

#include <array>
#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/td/itd_kmr_reader.hpp"
#include "reader/family/td/td_family.hpp"
#include "reader/transport/hid.hpp"

namespace Dovrel {

class TDReaderCH9326 : public ITDKmrReader, public Hid, public ReaderDriver {
public:
    static constexpr int kReportSize = 33;
    static constexpr int kPieceSize = kReportSize - 2;

    TDReaderCH9326() = default;

    bool openDevice(OpenContext& context) override;
    void closeDevice() override { close(); }
    OpenFailure openFailure() const override { return Hid::openFailure(); }
    IReaderFamily& family() override { return family_; }

    // Sets the bridge's serial line; must be sent on every open.
    bool configureBridge();

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    std::array<std::uint8_t, kReportSize> report_{};
    TdFamily family_{*this};
};

}  // namespace Dovrel
