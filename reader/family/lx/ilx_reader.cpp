/*
 * Request and answer share one buffer: the request is filled in, framed, sent and then overwritten
 * by the answer. Read the payload before the next exchange, and set the data length anew for each
 * request, since framing changes that field.
 */
#include "reader/family/lx/ilx_reader.hpp"

#include <algorithm>

namespace Dovrel {

ILXReader::ILXReader() :
    frame_(lx_frame::kBufferSize)
{
}

int ILXReader::exchange()
{
    frameLength_ = lx_frame::encodeRequest(frame_.data());
    if (frameLength_ < 0)
        return -1;
    const int received = transceive(frame_.data(), frameLength_, lx_frame::kMaxFrame);
    return lx_frame::decodeAnswer(frame_.data(), received);
}

int ILXReader::exchange(std::uint8_t command, std::uint8_t cls, std::uint8_t parameter,
                        std::span<const std::uint8_t> data)
{
    // Checked before anything is written, so data that are too long leave the previous answer
    // intact.
    if (data.size() > static_cast<std::size_t>(lx_frame::kMaxDataLength))
        return -1;
    setCommand(command);
    std::uint8_t* head = prefix();
    head[0] = cls;
    head[1] = head[2] = head[3] = 0;
    head[4] = parameter;
    std::copy(data.begin(), data.end(), this->data());
    setDataLength(static_cast<std::uint16_t>(data.size()));
    return exchange();
}

}  // namespace Dovrel
