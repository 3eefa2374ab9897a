// LX reader on HID feature reports: report ID 6, 254 frame bytes per report.
#pragma once

#include <array>
#include <cstdint>

#include "reader/hid.hpp"
#include "reader/ilx_reader.hpp"

namespace Dovrel {

class LXReaderHid : public ILXReader, public Hid {
public:
    static constexpr int kReportSize = 255;
    static constexpr int kPieceSize = kReportSize - 1;
    static constexpr std::uint8_t kReportId = 6;

    LXReaderHid() = default;

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    std::array<std::uint8_t, kReportSize> report_{};
};

}  // namespace Dovrel
