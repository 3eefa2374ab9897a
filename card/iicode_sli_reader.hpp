// The ICODE SLI custom commands: electronic article surveillance, passwords and their protection, and
// the authentication start address. Results are those of the ISO 15693 operations.
#pragma once

#include <array>
#include <cstdint>

#include "codec/buffer.hpp"
#include "reader/family/iso15693_commands.hpp"

namespace Dovrel {

// Four password bytes in the order they are given.
using SliPassword = std::array<std::uint8_t, 4>;

class IIcodeSliReader {
public:
    virtual std::uint8_t setEas() = 0;
    virtual std::uint8_t resetEas() = 0;
    virtual std::uint8_t lockEas() = 0;
    // The answer after its flags byte replaces out.
    virtual std::uint8_t easAlarm(IBuffer& out) = 0;
    // type 1 with the option flag, 0 without; any other type is refused (kBadParameter).
    virtual std::uint8_t protectEasAfi(std::uint8_t type) = 0;
    // Presents the password: a random number first, then the password XORed with it.
    virtual std::uint8_t setPassword(const SliPassword& password, std::uint8_t id) = 0;
    virtual std::uint8_t writePassword(const SliPassword& password, std::uint8_t id) = 0;
    virtual std::uint8_t lockPassword(std::uint8_t id) = 0;
    // Custom command B9 with the password XORed with a fresh random number.
    virtual std::uint8_t commandB9(const SliPassword& password) = 0;
    // Custom command BC, always addressed to uid.
    virtual std::uint8_t commandBC(const Iso15693Uid& uid) = 0;
    // Custom command D5; the length is taken as 8 bits.
    virtual std::uint8_t commandD5(std::uint8_t address, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual std::uint8_t readAuthStart(std::uint8_t& address) = 0;
    virtual std::uint8_t writeAuthStart(std::uint8_t address) = 0;
    virtual ~IIcodeSliReader() = default;
};

}  // namespace Dovrel
