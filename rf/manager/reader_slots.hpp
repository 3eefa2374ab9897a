// The six reader slots of a session, each empty or owning one reader manager, and the rfIdx rule that
// every group RfWork serves applies before it reads its own fields. A card group gets its slot's manager
// here and asks the manager for its card objects (getIso14443A, cardObject, ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "protocol/envelope.hpp"

class Channel;
class RfReaderOne;

class ReaderSlots {
public:
    static constexpr std::size_t kSlotCount = 6;

    explicit ReaderSlots(std::shared_ptr<Channel> channel);
    // Destroys the managers: their loops stop and their device types are freed.
    ~ReaderSlots();
    ReaderSlots(const ReaderSlots&) = delete;
    ReaderSlots& operator=(const ReaderSlots&) = delete;

    // The slot the request names: a request without an unsigned `rfIdx` is a protocol violation, an
    // index above 5 is answered with error 109. Nothing when the command ends here; `result` is then
    // the HandlerResult it returns.
    std::optional<std::size_t> index(const Json& request, Json& reply, int& result) const;
    // The manager in the slot the request names, by the same rule; an empty slot is answered with error
    // 102. Null when the command ends here, with `result` set as above.
    RfReaderOne* manager(const Json& request, Json& reply, int& result) const;
    // Puts a new manager for devType into the slot; the one there goes (its loop stops, its device type
    // is freed).
    void create(std::size_t slot, std::uint8_t devType);

private:
    std::shared_ptr<Channel> channel_;
    std::array<std::unique_ptr<RfReaderOne>, kSlotCount> slots_;
};
