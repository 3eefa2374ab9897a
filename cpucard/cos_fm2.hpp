// The personalisation commands of the FM COS dialect: ERASE DF, CREATE DF, CREATE EF with its line
// protection, CREATE of a purse file and WRITE KEY. Local checks answer 6A 86 without an exchange.
#pragma once

#include <cstdint>
#include <memory>

#include "cpucard/icpu_cos_reader.hpp"

namespace Dovrel {

// The line protection of a new EF.
struct EfProtection {
    bool macRead = false;
    bool macWrite = false;
    bool enc = false;
    std::uint8_t readKey = 0;   // low 4 bits kept
    std::uint8_t writeKey = 0;  // low 4 bits kept
};

struct KeyFields {
    std::uint8_t oldType = 0;
    std::uint8_t id = 0;
    std::uint8_t type = 0;
    std::uint8_t use = 0;
    std::uint8_t change = 0;  // `ren`
    std::uint8_t post = 0;    // `pow`
    std::uint8_t tries = 0;   // `err`
    bool enc = false;         // replacing it needs the value enciphered
    bool mac = false;         // replacing it needs a MAC
};

class CosFm2 {
public:
    explicit CosFm2(std::shared_ptr<ICpuCosReader> reader) :
        reader_(std::move(reader))
    {
    }

    cos_err::SW eraseDf();
    cos_err::SW createDf(const std::uint8_t* aid, std::uint32_t aidLength, std::uint16_t fid, std::uint16_t size,
                         std::uint8_t create, std::uint8_t erase, std::uint8_t sfi);
    cos_err::SW createEf(std::uint8_t type, std::uint16_t fid, std::uint16_t size, std::uint8_t read,
                         std::uint8_t write, const EfProtection& protection);
    cos_err::SW createPurse(std::uint8_t type, std::uint8_t use, std::uint8_t sfi);
    // `value` is the key record read without provider: alg 1 (a PIN of 2 to 6 bytes, type 3A) or alg 2.
    cos_err::SW writeKey(const KeyFields& fields, const cos_7816::_KeyData& value, const cos_7816::_KeyData* safe);

    // The last two bytes of CREATE EF.
    static void protectionBytes(const EfProtection& protection, std::uint8_t& p10, std::uint8_t& p11);

private:
    std::shared_ptr<ICpuCosReader> reader_;
};

}  // namespace Dovrel
