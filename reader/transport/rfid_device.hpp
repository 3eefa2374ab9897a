// The RL8000 reader as the RFID library opens it, by a connection string; the owner holds the reader
// handle between a successful open and the next close.
#pragma once

#include <string>

#include "reader/transport/rfid_library.hpp"

namespace Dovrel {

class RfidDevice {
public:
    RfidDevice() = default;
    RfidDevice(const RfidDevice&) = delete;
    RfidDevice& operator=(const RfidDevice&) = delete;
    virtual ~RfidDevice();

    // `connection` in UTF-8; false for text that is not, or when the library opens no reader.
    bool open(const std::string& connection);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // Null while closed.
    RfidHandle handle() const { return handle_; }

private:
    RfidHandle handle_ = nullptr;
};

}  // namespace Dovrel
