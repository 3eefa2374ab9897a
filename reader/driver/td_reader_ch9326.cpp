/*
 * Carries TD frames over a HID bridge. An open succeeds only if the bridge also takes the line
 * settings whole. An exchange cuts the request into reports, then joins the pieces of the answer
 * in the same buffer, overwriting the request.
 */
#include "reader/driver/td_reader_ch9326.hpp"

#include <algorithm>
#include <cstring>

#include "reader/driver/reader_timing.hpp"

namespace Dovrel {

namespace {
constexpr std::array<std::uint8_t, 6> kBridgeConfiguration{0x00, 0xFF, 0xC7, 0x83, 0xCC, 0x10};
}

bool TDReaderCH9326::openDevice(OpenContext&)
{
    // The bridge forgets its line settings, so they are sent on every open.
    return (isOpen() || openById(kCh9326BridgeId)) && configureBridge();
}

bool TDReaderCH9326::configureBridge()
{
    return sendFeatureReport(kBridgeConfiguration.data(), kBridgeConfiguration.size()) ==
           static_cast<int>(kBridgeConfiguration.size());
}

int TDReaderCH9326::transceive(std::uint8_t* buf, int len, int cap)
{
    if (buf == nullptr || len <= 0 || cap < kReportSize)
        return -1;
    for (int offset = 0; offset < len; offset += kPieceSize) {
        // A 70-byte frame goes out as pieces of 31, 31 and 8 bytes; the rest of each report stays
        // zero.
        const int piece = std::min(kPieceSize, len - offset);
        report_.fill(0);
        report_[1] = static_cast<std::uint8_t>(piece);
        std::memcpy(report_.data() + 2, buf + offset, static_cast<std::size_t>(piece));
        if (write(report_.data(), report_.size()) != kReportSize)
            return -1;
    }
    int received = 0;
    int expected = td_frame::kMinAnswer;
    while (received < expected) {
        const int got = readTimeout(report_.data(), report_.size(), kReaderWaitMs);
        if (got < 2)
            break;
        // In a received report the count byte comes first, with no report ID before it, so the
        // data start at index 1.
        const int count = report_[0];
        if (count < 1 || count > kPieceSize || count > got - 1)
            break;
        const int taken = std::min(count, cap - received);
        std::memcpy(buf + received, report_.data() + 1, static_cast<std::size_t>(taken));
        received += taken;
        // Once seven bytes are in, the frame's own length replaces kMinAnswer as the target. A
        // timeout or a bad count ends the loop with what has come so far, possibly 0 bytes.
        if (received > 6)
            expected = td_frame::readLength(buf) + td_frame::kOverhead;
        if (expected > cap)
            break;
    }
    return received;
}

}  // namespace Dovrel
