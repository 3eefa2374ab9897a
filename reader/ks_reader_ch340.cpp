/*
 * Carries each exchange as one bulk write and one bulk read; the answer overwrites the request in
 * buf.
 */
#include "reader/ks_reader_ch340.hpp"

#include "reader/reader_timing.hpp"

namespace Dovrel {

int KSReaderCH340::transceive(std::uint8_t* buf, int len, int cap) {
    if (buf == nullptr || len <= 0 || cap <= pv_frame::kMinAnswer - 1 || !isOpen()) return -1;
    if (write(kBulkOut, buf, len, kReaderWaitMs) != len) return -1;
    return read(kBulkIn, buf, cap, kReaderWaitMs);
}

}  // namespace Dovrel
