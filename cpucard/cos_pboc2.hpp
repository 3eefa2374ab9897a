// The terminal side of a PBOC electronic deposit and purse: PIN management, application and card
// blocking, balance, transaction proof, and both steps of every value transaction (session key, MAC1
// check, MAC2, expected TAC). Local checks answer 6A 86 without an exchange.
#pragma once

#include <cstdint>
#include <memory>

#include "cpucard/apdu_build.hpp"
#include "cpucard/icpu_cos_reader.hpp"
#include "cpucard/purse_order.hpp"

namespace Dovrel {

class CosPboc2 {
public:
    explicit CosPboc2(std::shared_ptr<ICpuCosReader> reader) :
        reader_(std::move(reader))
    {
    }

    // PINs packed already.
    cos_err::SW changePin(std::uint8_t id, const std::uint8_t* oldPin, std::uint32_t oldLength,
                          const std::uint8_t* newPin, std::uint32_t newLength);
    cos_err::SW reloadPin(std::uint8_t id, const cos_7816::_KeyData& key, const std::uint8_t* pin,
                          std::uint32_t length);
    cos_err::SW pinUnblock(std::uint8_t id, const cos_7816::_KeyData& key, const std::uint8_t* pin,
                           std::uint32_t length);
    cos_err::SW applicationUnblock(const cos_7816::_KeyData& key);
    cos_err::SW applicationBlock(const cos_7816::_KeyData& key, bool forGood);
    cos_err::SW cardBlock(const cos_7816::_KeyData& key);
    cos_err::SW getBalance(std::uint8_t type, std::uint32_t& money);
    cos_err::SW getTransactionProve(std::uint8_t type, std::uint16_t seq, cos_pboc::Mac4& mac, cos_pboc::Mac4& tac);
    // INITIALIZE and what follows from its answer; `keyTac` null or of alg 0: no TAC expected.
    cos_err::SW initialize(std::uint8_t id, const cos_7816::_KeyData& key, const cos_7816::_KeyData* keyTac,
                           cos_pboc::PurseOrder& order);
    // The second step with the session key the first one derived.
    cos_err::SW commit(cos_pboc::PurseOrder& order);
    cos_err::SW updateCappDataCache(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, const std::uint8_t* data,
                                    std::uint32_t length, const cos_7816::_KeyData* safe);

private:
    // A secured maintenance command (CLA 84): MACed, and enciphered when `encipher`.
    cos_err::SW maintenance(ApduHeader header, const cos_7816::_KeyData& key, bool encipher, const std::uint8_t* data,
                            std::uint32_t length);
    cos_err::SW sessionMac(const cos_pboc::PurseOrder& order, const std::uint8_t* data, std::uint32_t length,
                           cos_pboc::Mac4& out);

    std::shared_ptr<ICpuCosReader> reader_;
};

}  // namespace Dovrel
