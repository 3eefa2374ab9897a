// An NTAG213, NTAG215 or NTAG216 page tag: its memory map, GET_VERSION, READ (with roll-over), FAST_READ,
// WRITE and COMPATIBILITY WRITE, the 24-bit NFC counter, PWD_AUTH with PACK and the AUTH0/PROT
// protection, the AUTHLIM limit, the static and dynamic lock bits, the OTP capability container and
// READ_SIG. The UID and counter mirror is not emulated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/field/memory_card.hpp"
#include "sim/memcards/ntag_layout.hpp"
#include "sim/memcards/presets.hpp"

namespace sim {

class NtagCard : public MemoryCard {
public:
    using Page = std::array<std::uint8_t, 4>;

    // The memory at delivery (serial number from the UID, capability container, empty NDEF message,
    // configuration with AUTH0 FF, password FF FF FF FF), then the preset.
    NtagCard(NtagModel model, const std::array<std::uint8_t, 7>& uid, const NtagPreset& preset);

    MemoryAnswer command(std::span<const std::uint8_t> frame) override;
    void deactivate() override;
    void powerOff() override;

    // The stored page, password included.
    const Page& page(int number) const { return pages_[static_cast<std::size_t>(number)]; }
    std::uint32_t counter() const { return counter_; }

private:
    std::uint8_t accessByte() const { return pages_[static_cast<std::size_t>(layout_.cfg1Page())][0]; }
    int auth0() const { return pages_[static_cast<std::size_t>(layout_.cfg0Page())][3]; }
    // Pages 0 .. readableEnd() - 1 may be read now; READ rolls over at that end.
    int readableEnd() const;
    bool locked(int page) const;
    Bytes pagesFrom(int first, int count, int wrapAt) const;
    void countFirstRead();

    MemoryAnswer read(int first);
    MemoryAnswer fastRead(int first, int last);
    MemoryAnswer write(int page, std::span<const std::uint8_t> data);
    MemoryAnswer readCounter(int address) const;
    MemoryAnswer passwordAuthentication(std::span<const std::uint8_t> password);
    void writeStaticLock(std::span<const std::uint8_t> data);
    void writeDynamicLock(std::span<const std::uint8_t> data);

    const NtagLayout& layout_;
    std::vector<Page> pages_;
    std::uint32_t counter_;
    std::array<std::uint8_t, 32> signature_;
    int failedAuthentications_ = 0;  // kept in EEPROM: power does not reset it
    bool authenticated_ = false;
    bool firstReadDone_ = false;  // for this power-up
    std::optional<int> compatibilityWritePage_;
};

}  // namespace sim
