/*
 * Finds a KS reader on a serial port and exchanges PV frames with it. openDevice passes
 * probeAtLineSpeed to the port search as the test of a candidate, and transceive gives the port
 * the shortest answer and pvFrameLength, from which it can tell a frame's size.
 */
#include "reader/driver/ks_reader_serial.hpp"

#include <chrono>
#include <thread>

#include "reader/family/rf_protocol.hpp"
#include "reader/transport/serial_port_search.hpp"

namespace Dovrel {

namespace {
// The KS reader needs this long to switch its line speed.
constexpr auto kLineSpeedSwitchPause = std::chrono::milliseconds(200);

// The length byte leaves out 5 bytes of the frame: a value of 10 means 15 bytes in all.
int pvFrameLength(const std::uint8_t* header)
{
    return header[pv_frame::kLengthOffset] + 5;
}
}  // namespace

KSReaderSerial::KSReaderSerial() :
    SerialPort(kKsPowerUpSpeed)
{
}

bool KSReaderSerial::probeAtLineSpeed()
{
    setLineSpeed(kKsLineSpeed);
    openPort();
    if (family_.probe())
        return true;
    // A reader fresh from power-up still listens at 9600 baud: move it to 57600.
    setLineSpeed(kKsPowerUpSpeed);
    if (family_.setLineSpeed57600()) {
        setLineSpeed(kKsLineSpeed);
        std::this_thread::sleep_for(kLineSpeedSwitchPause);
        // The second probe decides, not the answer to the switch command, since that was exchanged
        // at the old speed.
        if (family_.probe())
            return true;
    }
    closePort();
    return false;
}

bool KSReaderSerial::openDevice(OpenContext& context)
{
    // A port that is already open keeps its current rfMode.
    if (isPortOpen())
        return true;
    if (!searchSerialPort(*this, {SerialFamily::Ks, context.port, true, [this] { return probeAtLineSpeed(); }},
                          context.keepPortOpen != 0)) {
        return false;
    }
    context.rfMode = kRfIso14443A;
    return true;
}

void KSReaderSerial::closeDevice()
{
    openPerExchange = 0;
    closePort();
}

int KSReaderSerial::transceive(std::uint8_t* buf, int len, int cap)
{
    return transceiveFrame(buf, len, cap, pv_frame::kMinAnswer, pvFrameLength);
}

}  // namespace Dovrel
