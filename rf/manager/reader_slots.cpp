/*
 * Resolves a request's rfIdx to a slot and fills slots with managers. manager() builds on index(),
 * so both end a command alike: an empty return with result set, and an error in reply when result
 * is Reply.
 */
#include "rf/manager/reader_slots.hpp"

#include "protocol/request_fields.hpp"
#include "rf/manager/rf_reader_one.hpp"

ReaderSlots::ReaderSlots(std::shared_ptr<Channel> channel) :
    channel_(std::move(channel))
{
}

ReaderSlots::~ReaderSlots() = default;

std::optional<std::size_t> ReaderSlots::index(const Json& request, Json& reply, int& result) const
{
    std::uint64_t index = 0;
    if (!readUnsigned(request, "rfIdx", index)) {
        result = HandlerResult::Violation;
        return std::nullopt;
    }
    // Compared in full: an index is never wrapped into the slot range.
    if (index >= kSlotCount) {
        setError(reply, ErrorCode::BadIndex);
        result = HandlerResult::Reply;
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

RfReaderOne* ReaderSlots::manager(const Json& request, Json& reply, int& result) const
{
    const auto slot = index(request, reply, result);
    if (!slot)
        return nullptr;
    if (!slots_[*slot]) {
        setError(reply, ErrorCode::ReaderNotCreated);
        result = HandlerResult::Reply;
        return nullptr;
    }
    return slots_[*slot].get();
}

void ReaderSlots::create(std::size_t slot, std::uint8_t devType)
{
    // The new manager is built before the assignment destroys the old one. slot is not checked
    // here and must be below 6, as index() returns it.
    slots_[slot] = std::make_unique<RfReaderOne>(channel_, devType);
}
