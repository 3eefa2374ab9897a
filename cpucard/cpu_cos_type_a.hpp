// A Type-A CPU card: activation over the ISO 14443-A layer, its UID and ATS, and APDU exchange with
// secure messaging (enciphered data, 4-byte MACs with the card challenge as initial vector).
#pragma once

#include <cstdint>
#include <memory>

#include "card/iiso14443a_reader.hpp"
#include "codec/buffer.hpp"
#include "cpucard/icpu_cos_reader.hpp"
#include "crypto/cipher.hpp"

namespace Dovrel {

class CpuCosTypeA : public ICpuCosReader {
public:
    static constexpr std::size_t kMaxUid = 10;

    explicit CpuCosTypeA(std::shared_ptr<IIso14443AReader> layer);
    // Deselects an active card.
    ~CpuCosTypeA() override;
    CpuCosTypeA(const CpuCosTypeA&) = delete;
    CpuCosTypeA& operator=(const CpuCosTypeA&) = delete;

    std::uint8_t* responseData() override { return apdu_.data(); }
    const std::uint8_t* responseBytes() const override { return apdu_.data(); }
    std::uint32_t responseLength() const override { return apdu_.size(); }
    void getChallenge(cos_err::SW& sw, std::uint8_t* destination, bool four) override;
    void crypt(cos_err::SW& sw, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
               const std::uint8_t* iv, IBuffer& buffer) override;
    void sendApdu(cos_err::SW& sw, const cos_7816::_KeyData* key, ApduCase apduCase) override;
    IBuffer& apdu() override { return apdu_; }

    // Ends any active link, then selects the card of this UID and opens ISO 14443-4.
    bool select(const std::uint8_t* uid, std::uint32_t uidLength);
    // Ends any active link, then wakes the field and opens ISO 14443-4 on the first card found.
    bool activate(Iso14443ACard& card);
    // Always asks the layer to deselect.
    void deselect();
    // Sends the bytes in apdu() as they are; the whole response (SW included) replaces them. False,
    // with apdu() empty, without an active card or when the exchange fails.
    bool transmitApdu();

    bool active() const { return active_; }
    const std::uint8_t* uid() const { return uid_; }
    std::uint32_t uidLength() const { return uidLength_; }
    const IBuffer& ats() const { return ats_; }

private:
    void forget();
    // The response MAC check and the deciphering of step 7; `challenge` is the command's.
    void processResponse(cos_err::SW& sw, const cos_7816::_KeyData& key, const std::uint8_t* challenge);

    std::shared_ptr<IIso14443AReader> layer_;
    Cipher cipher_;
    bool active_ = false;
    std::uint8_t uid_[kMaxUid] = {};
    std::uint32_t uidLength_ = 0;
    StdBuf ats_;
    StdBuf apdu_;
    StdBuf smBuffer_;
};

}  // namespace Dovrel
