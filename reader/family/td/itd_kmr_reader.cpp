/*
 * One buffer carries the request out and the answer back, so an exchange overwrites the request.
 * The command, data and length have to be set again before the next one.
 */
#include "reader/family/td/itd_kmr_reader.hpp"

#include <algorithm>

namespace Dovrel {

ITDKmrReader::ITDKmrReader() :
    frame_(td_frame::kCapacity)
{
}

int ITDKmrReader::exchange()
{
    const std::uint8_t sentCommand = command();
    frameLength_ = td_frame::encodeRequest(frame_.data(), address);
    const int received = transceive(frame_.data(), frameLength_, td_frame::kCapacity);
    return td_frame::decodeAnswer(frame_.data(), received, sentCommand);
}

int ITDKmrReader::exchange(std::uint8_t command, std::span<const std::uint8_t> data)
{
    // The length field has 16 bits, and 0xFFFF data bytes plus the 8 of framing exactly fill
    // kCapacity.
    if (data.size() > 0xFFFF)
        return -1;
    setCommand(command);
    std::copy(data.begin(), data.end(), this->data());
    setDataLength(static_cast<std::uint16_t>(data.size()));
    return exchange();
}

}  // namespace Dovrel
