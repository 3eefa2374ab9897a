// A CPU card on an activated ISO 14443-4 link, as the COS command layers use it: the APDU buffer they
// build commands in, the exchange with optional secure messaging, the card challenge and local
// cryptograms with a key record.
#pragma once

#include <cstdint>

#include "codec/buffer.hpp"
#include "cpucard/key_data.hpp"
#include "cpucard/status_words.hpp"

namespace Dovrel {

// How the bytes after the header are laid out in the APDU buffer.
enum class ApduCase : std::uint8_t {
    Data = 0,        // Lc and data, or a single 00 without data
    Expect = 1,      // Le alone
    DataExpect = 2,  // Lc, data, Le
};

class ICpuCosReader {
public:
    // The last response: after sendApdu its data without SW, deciphered when secure messaging asked.
    virtual std::uint8_t* responseData() = 0;
    virtual const std::uint8_t* responseBytes() const = 0;
    virtual std::uint32_t responseLength() const = 0;
    // GET CHALLENGE of 4 (four) or 8 bytes into `destination` (8 bytes, zeroed first).
    virtual void getChallenge(cos_err::SW& sw, std::uint8_t* destination, bool four) = 0;
    // A local cryptogram or MAC with a binary key record; `iv` is 8 bytes or null.
    virtual void crypt(cos_err::SW& sw, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
                       const std::uint8_t* iv, IBuffer& buffer) = 0;
    // Sends the APDU prepared in apdu(); with a key record whose enc or mac is set, secure messaging.
    virtual void sendApdu(cos_err::SW& sw, const cos_7816::_KeyData* key, ApduCase apduCase) = 0;
    // Where the caller writes the command: CLA INS P1 P2 and the bytes of its case.
    virtual IBuffer& apdu() = 0;
    virtual ~ICpuCosReader() = default;
};

}  // namespace Dovrel
