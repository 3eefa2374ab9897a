// A Type-B CPU card: no reader of this system drives Type-B cards yet, so only the local cryptography
// works; the challenge and the exchange report 00 00 and send nothing.
#pragma once

#include <memory>

#include "card/iiso14443b_reader.hpp"
#include "codec/buffer.hpp"
#include "cpucard/icpu_cos_reader.hpp"
#include "crypto/cipher.hpp"

namespace Dovrel {

class CpuCosTypeB : public ICpuCosReader {
public:
    explicit CpuCosTypeB(std::shared_ptr<IIso14443BReader> layer);
    CpuCosTypeB(const CpuCosTypeB&) = delete;
    CpuCosTypeB& operator=(const CpuCosTypeB&) = delete;

    std::uint8_t* responseData() override { return apdu_.data(); }
    const std::uint8_t* responseBytes() const override { return apdu_.data(); }
    std::uint32_t responseLength() const override { return apdu_.size(); }
    void getChallenge(cos_err::SW& sw, std::uint8_t* destination, bool four) override;
    void crypt(cos_err::SW& sw, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
               const std::uint8_t* iv, IBuffer& buffer) override;
    void sendApdu(cos_err::SW& sw, const cos_7816::_KeyData* key, ApduCase apduCase) override;
    IBuffer& apdu() override { return apdu_; }

private:
    std::shared_ptr<IIso14443BReader> layer_;
    Cipher cipher_;
    StdBuf apdu_;
};

}  // namespace Dovrel
