/*
 * Answers the challenge and the exchange with Unsupported and passes crypt on to cryptLocally with
 * the object's own cipher.
 */
#include "cpucard/cpu_cos_type_b.hpp"

#include <algorithm>

#include "cpucard/key_crypt.hpp"

namespace Dovrel {

CpuCosTypeB::CpuCosTypeB(std::shared_ptr<IIso14443BReader> layer) :
    layer_(std::move(layer))
{
    apdu_.reserve(256);
}

void CpuCosTypeB::getChallenge(cos_err::SW& sw, std::uint8_t* destination, bool)
{
    std::fill_n(destination, 8, 0);
    sw = cos_err::Unsupported;
}

void CpuCosTypeB::crypt(cos_err::SW& sw, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
                        const std::uint8_t* iv, IBuffer& buffer)
{
    sw = cos_7816::cryptLocally(cipher_, operation, key, iv, buffer);
}

void CpuCosTypeB::sendApdu(cos_err::SW& sw, const cos_7816::_KeyData*, ApduCase)
{
    // Command and response share this buffer, so an unsent command would otherwise be read back as
    // the answer.
    apdu_.clear();
    sw = cos_err::Unsupported;
}

}  // namespace Dovrel
