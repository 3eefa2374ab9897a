/*
 * Turns a host byte stream into frames and queues the replies. receive collects bytes in pending_
 * and asks the derived class for each frame's size, then passes complete frames to handleFrame,
 * which replies through answer. That applies an injected fault and appends the built frame to
 * answer_, where takeAnswer collects it, so several replies can queue up in order.
 */
#include "sim/readers/front_end.hpp"

#include <algorithm>
#include <utility>

namespace sim {

// initiator_ refers to the object field_ holds, so field_ must be initialised first.
FrontEnd::FrontEnd(std::shared_ptr<Field> field) :
    field_(std::move(field)),
    initiator_(*field_)
{
}

void FrontEnd::receive(std::span<const std::uint8_t> bytes, unsigned hostLineSpeed, bool padded)
{
    if (lineSpeed() != 0 && hostLineSpeed != lineSpeed()) {
        pending_.clear();  // noise at the wrong speed; the reader resynchronises on the next frame
        return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t start = 0;
    while (start < pending_.size()) {
        const std::span<const std::uint8_t> head(pending_.data() + start, pending_.size() - start);
        const std::size_t size = frameSize(head);
        if (size == kInvalid) {
            ++start;  // not a frame start: skip the byte and look again
            continue;
        }
        // An incomplete frame stays in pending_ until a later chunk completes it.
        if (size == 0 || size > head.size())
            break;
        const auto frame = head.first(size);
        if (frames_.size() == kFrameLogSize)
            frames_.pop_front();
        frames_.emplace_back(frame.begin(), frame.end());
        handleFrame(frame);
        start += size;
        if (padded)
            start = pending_.size();
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

std::size_t FrontEnd::takeAnswer(std::uint8_t* out, std::size_t cap)
{
    const std::size_t n = std::min(cap, answer_.size());
    std::copy_n(answer_.begin(), n, out);
    answer_.erase(answer_.begin(), answer_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void FrontEnd::answer(std::uint8_t command, std::uint8_t status, std::span<const std::uint8_t> data)
{
    if (!answering_)
        return;
    // The exchange clears the fault, so it hits one answer; a suppressed answer leaves it pending.
    // Status and command change before the frame is built and get a matching check value, while
    // the other kinds damage the finished frame.
    const AnswerFault fault = std::exchange(fault_, AnswerFault{});
    if (fault.kind == AnswerFault::Kind::status)
        status = fault.status;
    if (fault.kind == AnswerFault::Kind::otherCommand)
        command ^= 0x01;
    buildAnswer(answerFrame_, command, status, data);
    switch (fault.kind) {
        case AnswerFault::Kind::badCheck:
            answerFrame_.back() ^= 0x01;
            break;
        case AnswerFault::Kind::badHeader:
            answerFrame_.front() ^= 0xFF;
            break;
        case AnswerFault::Kind::shortAnswer:
            answerFrame_.resize(std::min<std::size_t>(4, answerFrame_.size()));
            break;
        case AnswerFault::Kind::lengthMismatch:
            answerFrame_.pop_back();
            break;
        default:
            break;
    }
    answer_.insert(answer_.end(), answerFrame_.begin(), answerFrame_.end());
}

}  // namespace sim
