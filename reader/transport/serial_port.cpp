/*
 * Drives one serial port through the serial library and reports failures as return values. If
 * creating the port object throws, port_ stays null and later calls fail or do nothing. A caller
 * selects a name, opens the port and then exchanges frames, the answer replacing the request in
 * the same buffer. With openPerExchange set, the exchange opens and closes the port itself.
 */
#include "reader/transport/serial_port.hpp"

#include <serial.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace Dovrel {

namespace {
// Settings the port is created with; the exchange timeouts follow at once.
const serial::Timeout kCreationTimeout{1, 5000, 0, 5000, 0};
constexpr std::uint32_t kCreationBaud = 9600;
constexpr std::uint32_t kInterByteMs = 1;
// The multipliers passed with it are 0, so this limit does not grow with the byte count; reading
// the header and reading the rest each get their own 200 ms.
constexpr std::uint32_t kExchangeTimeoutMs = 200;

// Catches only what derives from std::exception; anything else thrown by the action passes
// through.
template <typename Action>
bool guarded(const char* what, Action&& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        spdlog::debug("serial port {}: {}", what, error.what());
    }
    return false;
}
}  // namespace

SerialPort::SerialPort(std::uint32_t baud)
{
    guarded("create", [&] {
        port_ = std::make_unique<serial::Serial>("", kCreationBaud, kCreationTimeout, serial::eightbits,
                                                 serial::parity_none, serial::stopbits_one, serial::flowcontrol_none);
        port_->setTimeout(kInterByteMs, kExchangeTimeoutMs, 0, kExchangeTimeoutMs, 0);
        if (baud != kCreationBaud)
            port_->setBaudrate(baud);
    });
}

SerialPort::~SerialPort() = default;

bool SerialPort::selectPort(const std::string& name)
{
    return port_ && guarded("select", [&] { port_->setPort(name); });
}

bool SerialPort::setLineSpeed(std::uint32_t baud)
{
    return port_ && guarded("baud rate", [&] { port_->setBaudrate(baud); });
}

bool SerialPort::openPort()
{
    if (!port_) {
        openFailure_ = OpenFailure::NoDevice;
        return false;
    }
    // The IOException handler has to come first: the type derives from std::exception, and the
    // general handler would lose its errno.
    try {
        if (!port_->isOpen())
            port_->open();
        openFailure_ = OpenFailure::None;
        return true;
    } catch (serial::IOException& error) {  // its getErrorNumber is not const
        // The library throws the errno of opening or setting up the port's node.
        openFailure_ = openFailureOfErrno(error.getErrorNumber());
        spdlog::debug("serial port open: {}", error.what());
    } catch (const std::exception& error) {
        openFailure_ = OpenFailure::NoDevice;
        spdlog::debug("serial port open: {}", error.what());
    }
    return false;
}

void SerialPort::closePort()
{
    if (port_)
        guarded("close", [&] { port_->close(); });
}

bool SerialPort::isPortOpen() const
{
    return port_ && port_->isOpen();
}

int SerialPort::transceiveFrame(std::uint8_t* buf, int len, int cap, int headerSize, FrameLengthFn frameLength)
{
    // The answer buffer must hold at least the header that tells the frame's length.
    if (buf == nullptr || len <= 0 || cap < headerSize || !port_)
        return -1;
    if (openPerExchange != 0 && !openPort())
        return -1;
    // Stays -1 if the exchange throws at any step, even after the header has arrived, because the
    // assignment is then never reached.
    int received = -1;
    guarded("exchange", [&] { received = exchangeOnOpenPort(buf, len, cap, headerSize, frameLength); });
    if (openPerExchange != 0)
        closePort();
    return received;
}

int SerialPort::exchangeOnOpenPort(std::uint8_t* buf, int len, int cap, int headerSize, FrameLengthFn frameLength)
{
    port_->flush();
    if (port_->write(buf, static_cast<std::size_t>(len)) != static_cast<std::size_t>(len))
        return 0;
    int received = static_cast<int>(port_->read(buf, static_cast<std::size_t>(headerSize)));
    if (received < headerSize)
        return received;
    // With a 4-byte header announcing 10 bytes, 6 more are read to buf + 4. A total above cap
    // would overrun the buffer, so reading stops and only the header's count is returned.
    const int total = frameLength(buf);
    if (total > cap || total <= received)
        return received;
    // The library's read waits for all bytes or its time-out, whichever comes first.
    return received + static_cast<int>(port_->read(buf + received, static_cast<std::size_t>(total - received)));
}

}  // namespace Dovrel
