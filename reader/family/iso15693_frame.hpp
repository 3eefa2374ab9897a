// Writing an ISO 15693 request into a frame buffer and reading the result of its answer; the frame
// check is the reader's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/family/iso15693_commands.hpp"

namespace Dovrel {

class Iso15693Request {
public:
    // Starts the request: its flags byte and command code.
    Iso15693Request(std::uint8_t* frame, std::uint8_t flags, std::uint8_t command);

    Iso15693Request& byte(std::uint8_t value);
    Iso15693Request& bytes(const std::uint8_t* data, std::size_t length);
    // The UID, when the flags address the request.
    Iso15693Request& addressedTo(const Iso15693Uid& uid);
    int length() const { return length_; }

private:
    std::uint8_t* frame_;
    std::uint8_t flags_;
    int length_ = 0;
};

// The result of an answer of `length` bytes: kNoAnswer without one; when its flags byte is not 0, the
// tag's error code (kBadAnswer when the answer carries none, or 0); kOk for an error-free answer of at
// least minLength bytes, else kBadAnswer.
std::uint8_t answerResult(const std::uint8_t* answer, int length, int minLength = 1);

}  // namespace Dovrel
