// PV-family frame buffer and exchange. A caller writes the command, the data
// length and the data, calls exchange, and reads the answer from the same
// places: status() in place of the command, dataLength() bytes at data().
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "reader/family/pv/pv_frame.hpp"

namespace Dovrel {

class IPVReader {
public:
    IPVReader(const IPVReader&) = delete;
    IPVReader& operator=(const IPVReader&) = delete;

    // 0 success, -1 short answer or transport failure, -2 bad header or
    // length, -3 bad CRC, else the reader's status byte.
    int exchange();
    // Copies the command and data into the frame, then exchanges.
    int exchange(std::uint8_t command, std::span<const std::uint8_t> data);

    void setCommand(std::uint8_t command) { frame_[pv_frame::kCommandOffset] = command; }
    std::uint8_t status() const { return frame_[pv_frame::kCommandOffset]; }
    std::uint8_t* data() { return frame_.data() + pv_frame::kDataOffset; }
    const std::uint8_t* data() const { return frame_.data() + pv_frame::kDataOffset; }
    void setDataLength(std::uint8_t length) { frame_[pv_frame::kLengthOffset] = length; }
    int dataLength() const { return frame_[pv_frame::kLengthOffset]; }
    int frameLength() const { return frameLength_; }

protected:
    IPVReader() = default;
    ~IPVReader() = default;

    // Sends len bytes of buf and reads the answer into buf (capacity cap);
    // returns the bytes received or a negative value.
    virtual int transceive(std::uint8_t* buf, int len, int cap) = 0;

private:
    std::array<std::uint8_t, pv_frame::kCapacity> frame_{};
    int frameLength_ = 0;
};

}  // namespace Dovrel
