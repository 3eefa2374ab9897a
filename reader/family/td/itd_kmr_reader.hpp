// TD-family frame buffer and exchange. Requests carry dataLength() bytes at
// data(); after exchange the answer's dataLength() bytes are at answerData().
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "reader/family/td/td_frame.hpp"

namespace Dovrel {

class ITDKmrReader {
public:
    ITDKmrReader(const ITDKmrReader&) = delete;
    ITDKmrReader& operator=(const ITDKmrReader&) = delete;

    // The reader's status byte (0 success), -1 short answer or transport
    // failure, -2 bad header, length or answer to another command, -3 bad checksum.
    int exchange();
    int exchange(std::uint8_t command, std::span<const std::uint8_t> data);

    void setCommand(std::uint8_t command) { frame_[td_frame::kCommandOffset] = command; }
    std::uint8_t command() const { return frame_[td_frame::kCommandOffset]; }
    std::uint8_t* data() { return frame_.data() + td_frame::kDataOffset; }
    std::uint8_t status() const { return frame_[td_frame::kStatusOffset]; }
    std::uint8_t* answerData() { return frame_.data() + td_frame::kAnswerDataOffset; }
    const std::uint8_t* answerData() const { return frame_.data() + td_frame::kAnswerDataOffset; }
    void setDataLength(std::uint16_t length) { td_frame::writeLength(frame_.data(), length); }
    int dataLength() const { return td_frame::readLength(frame_.data()); }
    int frameLength() const { return frameLength_; }

    // Reader address; always 0 in this system.
    std::uint8_t address = 0;

protected:
    ITDKmrReader();
    ~ITDKmrReader() = default;

    virtual int transceive(std::uint8_t* buf, int len, int cap) = 0;

private:
    std::vector<std::uint8_t> frame_;
    int frameLength_ = 0;
};

}  // namespace Dovrel
