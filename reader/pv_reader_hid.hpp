// PV reader on HID: 64 frame bytes per 65-byte report with report ID 0.
#pragma once

#include <array>
#include <cstdint>

#include "reader/hid.hpp"
#include "reader/ipv_reader.hpp"

namespace Dovrel {

class PVReaderHid : public IPVReader, public Hid {
public:
    static constexpr int kReportSize = 65;
    static constexpr int kPieceSize = kReportSize - 1;

    PVReaderHid() = default;

protected:
    int transceive(std::uint8_t* buf, int len, int cap) override;

private:
    std::array<std::uint8_t, kReportSize> report_{};
};

}  // namespace Dovrel
