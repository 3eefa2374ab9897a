/*
 * Builds a request by appending to the caller's buffer and turns an answer into one result byte.
 * The appending calls chain and do not check for room, so the buffer must hold the whole request.
 */
#include "reader/family/iso15693_frame.hpp"

#include <algorithm>

namespace Dovrel {

Iso15693Request::Iso15693Request(std::uint8_t* frame, std::uint8_t flags, std::uint8_t command) :
    frame_(frame),
    flags_(flags)
{
    byte(flags).byte(command);
}

Iso15693Request& Iso15693Request::byte(std::uint8_t value)
{
    frame_[length_++] = value;
    return *this;
}

Iso15693Request& Iso15693Request::bytes(const std::uint8_t* data, std::size_t length)
{
    std::copy_n(data, length, frame_ + length_);
    length_ += static_cast<int>(length);
    return *this;
}

Iso15693Request& Iso15693Request::addressedTo(const Iso15693Uid& uid)
{
    // With flags 0x22 the eight UID bytes follow flags and command, making 10 bytes. In an
    // inventory request the same bit means one slot, so this call does not belong there.
    if (flags_ & iso15693::kFlagAddress)
        bytes(uid.data(), uid.size());
    return *this;
}

std::uint8_t answerResult(const std::uint8_t* answer, int length, int minLength)
{
    if (length <= 0)
        return iso15693::kNoAnswer;
    if (answer[0] != 0) {
        // An error answer without a usable code must not return 0, which would read as kOk.
        if (length == 1 || answer[1] == 0)
            return iso15693::kBadAnswer;
        return answer[1];
    }
    return length >= minLength ? iso15693::kOk : iso15693::kBadAnswer;
}

}  // namespace Dovrel
