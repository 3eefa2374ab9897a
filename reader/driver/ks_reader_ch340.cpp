/*
 * Runs a KS reader through its CH340 bridge with bulk transfers. openDevice opens the bridge if
 * needed and negotiates the line speed on each call, even when the bridge was already open. The
 * family's commands then go through transceive, one write and one read per exchange.
 */
#include "reader/driver/ks_reader_ch340.hpp"

#include "reader/driver/reader_timing.hpp"
#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

namespace {
constexpr int kBridgeInterface = 0;
}

bool KSReaderCH340::negotiateLineSpeed()
{
    if (setBaudRate(kKsLineSpeed) != 0)
        return false;
    if (family_.setLineSpeed57600())
        return true;
    // The reader may still run at 9600 baud: tell it to switch, then follow it.
    if (setBaudRate(kKsPowerUpSpeed) != 0 || !family_.setLineSpeed57600())
        return false;
    // After the switch at 9600 the device is reset, and the command repeated at 57600 proves that
    // both ends now agree.
    resetDevice();
    if (setBaudRate(kKsLineSpeed) != 0)
        return false;
    if (family_.setLineSpeed57600())
        return true;
    setBaudRate(kKsPowerUpSpeed);
    if (family_.setLineSpeed57600())
        resetDevice();
    return false;
}

bool KSReaderCH340::openDevice(OpenContext& context)
{
    if ((!isOpen() && !openById(kCh340BridgeId, kBridgeInterface)) || !negotiateLineSpeed())
        return false;
    context.rfMode = kRfIso14443A;
    return true;
}

int KSReaderCH340::transceive(std::uint8_t* buf, int len, int cap)
{
    if (buf == nullptr || len <= 0 || cap <= pv_frame::kMinAnswer - 1 || !isOpen())
        return -1;
    if (write(kBulkOut, buf, len, kReaderWaitMs) != len)
        return -1;
    // The answer overwrites the request in the same buffer.
    return read(kBulkIn, buf, cap, kReaderWaitMs);
}

}  // namespace Dovrel
