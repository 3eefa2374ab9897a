// Serial-port transport over the serial library. The library reports errors by
// throwing; every operation here catches them and reports a result instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reader/transport/open_failure.hpp"

namespace serial {
class Serial;
}

namespace Dovrel {

class SerialPort {
public:
    // The answer's total length, read from its fixed-size header.
    using FrameLengthFn = int (*)(const std::uint8_t* header);

    explicit SerialPort(std::uint32_t baud);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    virtual ~SerialPort();

    bool selectPort(const std::string& name);
    bool setLineSpeed(std::uint32_t baud);
    bool openPort();
    void closePort();
    bool isPortOpen() const;

    // Why the last openPort failed, or why the last port search found no reader.
    OpenFailure openFailure() const { return openFailure_; }
    void setOpenFailure(OpenFailure failure) { openFailure_ = failure; }

    // Set after a search with keepPortOpen 0: the port is opened and closed
    // around every exchange.
    std::uint8_t openPerExchange = 0;

protected:
    // Flush, write the frame, read headerSize bytes, then the rest of the
    // total the header announces. Returns the bytes received (0 on a short
    // write, -1 when the port fails).
    int transceiveFrame(std::uint8_t* buf, int len, int cap, int headerSize, FrameLengthFn frameLength);

private:
    int exchangeOnOpenPort(std::uint8_t* buf, int len, int cap, int headerSize, FrameLengthFn frameLength);

    std::unique_ptr<serial::Serial> port_;
    OpenFailure openFailure_ = OpenFailure::None;
};

}  // namespace Dovrel
