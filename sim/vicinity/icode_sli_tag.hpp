// An ICODE SLI tag of the SLIX2 command set, on top of the ISO 15693 tag: EAS (set, reset, lock,
// alarm), password protection of EAS and AFI, the five 32-bit passwords with GET RANDOM NUMBER and the
// random-pair XOR of SET PASSWORD, WRITE and LOCK PASSWORD, DESTROY, STAY QUIET PERSISTENT, and a
// configuration block 0F holding the authentication start address. No WRITE MULTIPLE BLOCKS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "sim/vicinity/iso15693_tag.hpp"

namespace sim {

class IcodeSliTag : public Iso15693Tag {
public:
    IcodeSliTag(std::span<const std::uint8_t> uid, const VicinityProfile& profile);

    std::optional<Bytes> onRequest(std::span<const std::uint8_t> frame) override;
    void powerOff(bool leftField) override;

    bool eas() const { return eas_; }
    bool destroyed() const { return destroyed_; }

protected:
    std::optional<Bytes> execute(const Request& request) override;

private:
    struct Password {
        std::array<std::uint8_t, 4> value{};
        bool locked = false;
    };

    std::optional<Bytes> easCommand(const Request& request);
    std::optional<Bytes> passwordCommand(const Request& request);
    std::optional<Bytes> configCommand(const Request& request);
    // The password of an identifier byte, null for an unknown identifier.
    Password* password(std::uint8_t id);
    bool given(PasswordId id) const { return given_ & static_cast<std::uint8_t>(id); }
    // The four bytes undone from the random-pair XOR; nullopt before any GET RANDOM NUMBER.
    std::optional<std::array<std::uint8_t, 4>> unmask(std::span<const std::uint8_t> sent) const;
    // Once EAS or AFI is password protected, changing it needs the EAS/AFI password.
    bool mayChange(bool protectedNow) const { return !protectedNow || given(PasswordId::easAfi); }

    bool eas_;
    bool easLocked_;
    bool easProtected_;
    bool afiProtected_;
    std::array<Password, 5> passwords_;  // read, write, privacy, destroy, EAS/AFI
    std::uint8_t given_ = 0;             // identifiers of the passwords given since power-up
    std::optional<std::array<std::uint8_t, 2>> fixedRandom_;
    std::optional<std::array<std::uint8_t, 2>> random_;
    std::mt19937 generator_;
    std::array<std::uint8_t, 4> config_;  // block 0F: 00 00, start address, its complement
    bool persistentQuiet_ = false;
    bool destroyed_ = false;
};

}  // namespace sim
