// LX-family frame buffer and exchange. Requests carry a five-byte prefix and
// dataLength() bytes at data(); after exchange the answer is payloadLength()
// bytes at payload().
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "reader/family/lx/lx_frame.hpp"

namespace Dovrel {

class ILXReader {
public:
    ILXReader(const ILXReader&) = delete;
    ILXReader& operator=(const ILXReader&) = delete;

    // The reader's status byte (0 success), -1 short answer or transport
    // failure, -2 bad header or length, -3 bad check value.
    int exchange();
    // Prefix: class, three zero bytes, parameter.
    int exchange(std::uint8_t command, std::uint8_t cls, std::uint8_t parameter, std::span<const std::uint8_t> data);

    void setCommand(std::uint8_t command) { frame_[lx_frame::kCommandOffset] = command; }
    std::uint8_t status() const { return frame_[lx_frame::kCommandOffset]; }
    std::uint8_t* prefix() { return frame_.data() + lx_frame::kPrefixOffset; }
    std::uint8_t* data() { return frame_.data() + lx_frame::kDataOffset; }
    void setDataLength(std::uint16_t length) { lx_frame::writeLength(frame_.data(), length); }
    const std::uint8_t* payload() const { return frame_.data() + lx_frame::kPayloadOffset; }
    int payloadLength() const { return lx_frame::readLength(frame_.data()); }
    int frameLength() const { return frameLength_; }

protected:
    ILXReader();
    ~ILXReader() = default;

    virtual int transceive(std::uint8_t* buf, int len, int cap) = 0;

private:
    std::vector<std::uint8_t> frame_;
    int frameLength_ = 0;
};

}  // namespace Dovrel
