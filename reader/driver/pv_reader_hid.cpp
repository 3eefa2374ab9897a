/*
 * Carries PV frames over 65-byte HID reports. transceive sends the request in pieces of 64 bytes,
 * then gathers input reports in the caller's buffer until the frame's own length byte is satisfied
 * or a read brings nothing.
 */
#include "reader/driver/pv_reader_hid.hpp"

#include <algorithm>
#include <cstring>

#include "reader/driver/reader_timing.hpp"
#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

bool PVReaderHid::openDevice(OpenContext& context)
{
    if (!isOpen() && !openById(kPvReaderId))
        return false;
    context.rfMode = kRfIso14443A;
    return true;
}

int PVReaderHid::transceive(std::uint8_t* buf, int len, int cap)
{
    if (buf == nullptr || len <= 0 || cap <= kPieceSize)
        return -1;
    for (int offset = 0; offset < len; offset += kPieceSize) {
        const int piece = std::min(kPieceSize, len - offset);
        // Clears old data and leaves the report ID in byte 0 at 0; a 100-byte frame takes two
        // reports, with 64 and 36 bytes.
        report_.fill(0);
        std::memcpy(report_.data() + 1, buf + offset, static_cast<std::size_t>(piece));
        if (write(report_.data(), report_.size()) != kReportSize)
            return -1;
    }
    int received = 0;
    int expected = pv_frame::kMinAnswer;
    while (received < expected) {
        const int got = readTimeout(report_.data(), report_.size(), kReaderWaitMs);
        if (got <= 0)
            break;
        const int taken = std::min(got, cap - received);
        // Input reports carry no ID byte here, so copying starts at byte 0, unlike when sending.
        std::memcpy(buf + received, report_.data(), static_cast<std::size_t>(taken));
        received += taken;
        if (received >= 4)
            expected = buf[pv_frame::kLengthOffset] + 5;
        if (expected > cap)
            break;
    }
    // Drops the padding of the last report.
    return std::min(received, expected);
}

}  // namespace Dovrel
