/*
 * Runs one command and its answer through a single buffer: the request is framed in place, sent by
 * the derived class's transceive, and overwritten by the answer, which is then checked there.
 */
#include "reader/family/pv/ipv_reader.hpp"

#include <algorithm>

namespace Dovrel {

int IPVReader::exchange()
{
    frameLength_ = pv_frame::encodeRequest(frame_.data());
    if (frameLength_ < 0)
        return -1;
    const int received = transceive(frame_.data(), frameLength_, pv_frame::kCapacity);
    return pv_frame::decodeAnswer(frame_.data(), received);
}

int IPVReader::exchange(std::uint8_t command, std::span<const std::uint8_t> data)
{
    // Must precede the copy: 254 data bytes and 6 of overhead fill the 260-byte buffer exactly.
    if (data.size() > static_cast<std::size_t>(pv_frame::kMaxDataLength))
        return -1;
    setCommand(command);
    std::copy(data.begin(), data.end(), this->data());
    setDataLength(static_cast<std::uint8_t>(data.size()));
    return exchange();
}

}  // namespace Dovrel
