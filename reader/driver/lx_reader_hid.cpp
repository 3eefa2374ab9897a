/*
 * Carries LX frames over HID feature reports. transceive cuts the request into report-sized
 * pieces, then collects reports into the same buffer until the length in the frame header is
 * reached.
 */
#include "reader/driver/lx_reader_hid.hpp"

#include <algorithm>
#include <cstring>

#include "reader/driver/reader_timing.hpp"

namespace Dovrel {

bool LXReaderHid::openDevice(OpenContext&)
{
    return isOpen() || openById(kLxReaderId);
}

int LXReaderHid::transceive(std::uint8_t* buf, int len, int cap)
{
    if (buf == nullptr || len <= 0 || cap <= kPieceSize)
        return -1;
    // A 300-byte frame goes out as two reports, with 254 and 46 frame bytes; the rest of the
    // second is zero.
    for (int offset = 0; offset < len; offset += kPieceSize) {
        const int piece = std::min(kPieceSize, len - offset);
        report_.fill(0);
        report_[0] = kReportId;
        std::memcpy(report_.data() + 1, buf + offset, static_cast<std::size_t>(piece));
        if (sendFeatureReport(report_.data(), report_.size()) != kReportSize)
            return -1;
    }
    int received = 0;
    int expected = lx_frame::kMinAnswer;
    while (received < expected) {
        report_[0] = kReportId;
        const int got = getFeatureReport(report_.data(), report_.size(), kReaderWaitMs);
        // The count includes the report ID, so below 2 there is no frame data; what has arrived so
        // far is returned.
        if (got < 2)
            break;
        const int taken = std::min({got - 1, kPieceSize, cap - received});
        std::memcpy(buf + received, report_.data() + 1, static_cast<std::size_t>(taken));
        received += taken;
        // The length is readable only once 4 bytes are in; a length of 20 gives a frame of 26
        // bytes.
        if (received >= 4)
            expected = lx_frame::readLength(buf) + 6;
        if (expected > cap)
            break;
    }
    // Reports are fixed-size, so the last one may carry padding past the frame.
    return std::min(received, expected);
}

}  // namespace Dovrel
