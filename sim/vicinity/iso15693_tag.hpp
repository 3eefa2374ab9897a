// An ISO/IEC 15693-3 tag: UID, DSFID and AFI with their locks, a block memory with block locks, the
// states ready / quiet / selected, the addressed, non-addressed and selected request modes, the
// option flag, and the inventory with AFI, mask and 1 or 16 time slots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/field/bytes.hpp"
#include "sim/field/vicinity_card.hpp"
#include "sim/field/vicinity_profile.hpp"

namespace sim {

class Iso15693Tag : public VicinityCard {
public:
    enum class State { ready, quiet, selected };
    using Uid = std::array<std::uint8_t, 8>;  // as it travels: least significant byte (not E0) first

    // `uid` as a scenario writes it, E0 first.
    Iso15693Tag(std::span<const std::uint8_t> uid, const VicinityProfile& profile);

    std::optional<Bytes> onRequest(std::span<const std::uint8_t> frame) override;
    std::optional<Bytes> onNextSlot() override;
    void powerOff(bool leftField) override;

    State state() const { return state_; }
    const Uid& uid() const { return uid_; }
    // The IC manufacturer code: the UID byte after E0. Custom commands must carry it.
    std::uint8_t manufacturer() const { return uid_[6]; }

protected:
    struct Request {
        std::uint8_t flags;
        std::uint8_t command;
        std::span<const std::uint8_t> parameters;  // after the manufacturer code and the UID
        bool option() const;
        bool addressed() const;
    };

    // One request that reached this tag in its mode and state; the answer without its CRC, nullopt
    // for silence. Subclasses take their own commands and hand the rest on.
    virtual std::optional<Bytes> execute(const Request& request);
    void setState(State state) { state_ = state; }

    static Bytes success(std::span<const std::uint8_t> data = {});
    static Bytes failure(std::uint8_t code);

private:
    std::optional<Bytes> inventory(std::uint8_t flags, std::span<const std::uint8_t> parameters);
    std::optional<Bytes> readBlocks(const Request& request, unsigned first, unsigned count) const;
    std::optional<Bytes> writeBlocks(const Request& request, unsigned first, unsigned count);
    Bytes systemInformation() const;
    bool blocksExist(unsigned first, unsigned count) const;
    Bytes inventoryAnswer() const;

    Uid uid_;
    std::uint8_t dsfid_;
    std::uint8_t afi_;
    bool dsfidLocked_;
    bool afiLocked_;
    unsigned blockSize_;
    unsigned blockCount_;
    Bytes memory_;
    std::vector<bool> blockLocked_;
    std::uint8_t icReference_;
    State state_ = State::ready;
    int slotsToWait_ = 0;  // a 16-slot inventory: end-of-frame markers still to come before this tag's slot
};

}  // namespace sim
