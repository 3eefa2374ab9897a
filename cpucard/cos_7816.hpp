// The basic ISO 7816-4 commands on a CPU card: GET CHALLENGE, SELECT with its FCI, VERIFY, INTERNAL and
// EXTERNAL AUTHENTICATE, and the binary and record file commands with optional secure messaging.
// Local checks answer 6A 86 without an exchange.
#pragma once

#include <cstdint>
#include <memory>

#include "cpucard/fci.hpp"
#include "cpucard/icpu_cos_reader.hpp"

namespace Dovrel {

class Cos7816 {
public:
    explicit Cos7816(std::shared_ptr<ICpuCosReader> reader) :
        reader_(std::move(reader))
    {
    }

    ICpuCosReader& reader() { return *reader_; }

    cos_err::SW getChallenge(std::uint8_t* destination, bool four);
    // By name when `name` is given (at most 16 bytes), else by FID (0: the MF, no data).
    cos_err::SW select(std::uint16_t fid, const std::uint8_t* name, std::uint32_t nameLength, cos_7816::Fci& fci);
    // The card's challenge enciphered with the key and sent back.
    cos_err::SW externalAuthenticate(std::uint8_t id, const cos_7816::_KeyData& key);
    // `pin` packed already (at most 6 bytes).
    cos_err::SW verify(std::uint8_t id, const std::uint8_t* pin, std::uint32_t length);
    cos_err::SW internalAuthenticate(std::uint8_t type, std::uint8_t id, const std::uint8_t* data,
                                     std::uint32_t length);
    cos_err::SW updateBinary(std::uint8_t sfid, std::uint32_t pos, const std::uint8_t* data, std::uint32_t length,
                             const cos_7816::_KeyData* safe);
    cos_err::SW updateRecord(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, const std::uint8_t* data,
                             std::uint32_t length, const cos_7816::_KeyData* safe);
    cos_err::SW appendRecord(std::uint8_t sfid, const std::uint8_t* data, std::uint32_t length,
                             const cos_7816::_KeyData* safe);
    cos_err::SW readBinary(std::uint8_t sfid, std::uint32_t pos, std::uint32_t size, const cos_7816::_KeyData* safe);
    cos_err::SW readRecord(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, std::uint32_t size,
                           const cos_7816::_KeyData* safe);

    // The P1 P2 of a binary command: false when `sfid` or `pos` is out of range.
    static bool binaryAddress(std::uint8_t sfid, std::uint32_t pos, std::uint8_t& p1, std::uint8_t& p2);
    // The P2 of a record command: false when `sfid` is 32 or more.
    static bool recordAddress(std::uint8_t sfid, std::uint8_t mode, std::uint8_t& p2);

    static constexpr std::uint32_t kMaxWrite = 252;
    static constexpr std::uint32_t kMaxRead = 252;

private:
    std::shared_ptr<ICpuCosReader> reader_;
};

}  // namespace Dovrel
