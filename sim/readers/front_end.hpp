// A reader front-end: takes the byte stream a host sends, cuts it into the family's frames, checks
// and answers them as the reader does. Not thread-safe: the transport that owns it serialises calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "sim/field/bytes.hpp"
#include "sim/field/field.hpp"
#include "sim/readers/type_a_initiator.hpp"

namespace sim {

// One fault put on the next answer, so that hosts can be walked through their error paths.
struct AnswerFault {
    enum class Kind {
        none,
        badCheck,        // last check byte flipped
        badHeader,       // first byte flipped
        shortAnswer,     // only the first 4 bytes arrive
        lengthMismatch,  // the last byte is missing
        otherCommand,    // TD: the answer echoes another command byte
        status,          // the answer carries `status` instead of the real one
    };
    Kind kind = Kind::none;
    std::uint8_t status = 0;
};

class FrontEnd {
public:
    explicit FrontEnd(std::shared_ptr<Field> field);
    virtual ~FrontEnd() = default;
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Bytes from the host sent at `hostLineSpeed` baud (0 on links without a serial line). A reader
    // with a serial line hears nothing but noise at another speed. With `padded`, the chunk is one
    // whole report: what follows a complete frame in it is padding.
    void receive(std::span<const std::uint8_t> bytes, unsigned hostLineSpeed, bool padded);
    // Moves up to `cap` answer bytes to `out`; returns how many.
    std::size_t takeAnswer(std::uint8_t* out, std::size_t cap);
    std::size_t answerPending() const { return answer_.size(); }
    void dropAnswer() { answer_.clear(); }

    // The speed the reader's serial line runs at; 0 for a reader without one.
    virtual unsigned lineSpeed() const { return 0; }

    void setAnswering(bool answering) { answering_ = answering; }
    void injectFault(AnswerFault fault) { fault_ = fault; }
    // The last complete frames received, oldest first (at most kFrameLogSize).
    const std::deque<Bytes>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }

    static constexpr std::size_t kFrameLogSize = 64;
    static constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);

protected:
    // The frame size that `head` announces: 0 when more bytes are needed, kInvalid when `head`
    // cannot start a frame.
    virtual std::size_t frameSize(std::span<const std::uint8_t> head) const = 0;
    virtual void handleFrame(std::span<const std::uint8_t> frame) = 0;
    // Writes the family's answer frame for this command, status and data into `out`.
    virtual void buildAnswer(Bytes& out, std::uint8_t command, std::uint8_t status,
                             std::span<const std::uint8_t> data) const = 0;

    // Queues an answer, with the pending fault applied.
    void answer(std::uint8_t command, std::uint8_t status, std::span<const std::uint8_t> data = {});

    Field& field() { return *field_; }
    TypeAInitiator& initiator() { return initiator_; }

private:
    std::shared_ptr<Field> field_;
    TypeAInitiator initiator_;
    Bytes pending_;
    Bytes answerFrame_;
    std::deque<std::uint8_t> answer_;
    std::deque<Bytes> frames_;
    AnswerFault fault_;
    bool answering_ = true;
};

}  // namespace sim
