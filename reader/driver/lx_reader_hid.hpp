// LX reader on HID feature reports: report ID 6, 254 frame bytes per report.
#pragma once

#include <array>
#include <cstdint>

#include "reader/driver/reader_driver.hpp"
#include "reader/family/lx/ilx_reader.hpp"
#include "reader/family/lx/lx_family.hpp"
#include "reader/transport/hid.hpp"

namespace Dovrel {

// Joins frame base, transport and driver in one object, so a command of family_ comes back to this
// object's transceive, which uses the Hid base.
class LXReaderHid : public ILXReader, public Hid, public ReaderDriver {
public:
    static constexpr int kReportSize = 255;
    static constexpr int kPieceSize = kReportSize - 1;
    static constexpr std::uint8_t kReportId = 6;

    LXReaderHid() = default;

    bool openDevice(OpenContext& context) override;
    void closeDevice() override { close(); }
    OpenFailure openFailure() const override { return Hid::openFailure(); }
    IReaderFamily& family() override { return family_; }

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    // Shared by sending and receiving, so one exchange must end before the next begins.
    std::array<std::uint8_t, kReportSize> report_{};
    // Refers to this object, which ReaderDriver makes non-copyable, so the reference stays valid.
    LxFamily family_{*this};
};

}  // namespace Dovrel
