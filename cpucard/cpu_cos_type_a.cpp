/*
 * Keeps one selected card and turns a command laid out in apdu_ into a response in the same
 * buffer. select or activate must succeed first, since active_ gates each exchange. sendApdu
 * enciphers the data through cryptWith, fetches a challenge, appends the MAC, transmits, and hands
 * the response to processResponse with that same challenge. smBuffer_ is scratch for padding and
 * MAC input and then receives the response, so nothing kept in it survives an exchange.
 */
#include "cpucard/cpu_cos_type_a.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cpucard/key_crypt.hpp"

namespace Dovrel {

namespace {

using cos_7816::ProviderCbType;

constexpr std::uint8_t kSecureClass = 0x04;
constexpr std::uint32_t kMacLength = 4;
constexpr std::uint32_t kBlock = 8;
constexpr std::uint32_t kMaxLc = 255;

}  // namespace

CpuCosTypeA::CpuCosTypeA(std::shared_ptr<IIso14443AReader> layer) :
    layer_(std::move(layer))
{
    ats_.reserve(32);
    apdu_.reserve(256);
}

CpuCosTypeA::~CpuCosTypeA()
{
    if (active_)
        layer_->deselect();
}

void CpuCosTypeA::forget()
{
    active_ = false;
    std::fill(std::begin(uid_), std::end(uid_), 0);
    uidLength_ = 0;
    ats_.fill(0, 0, ats_.capacity());
    ats_.clear();
}

bool CpuCosTypeA::select(const std::uint8_t* uid, std::uint32_t uidLength)
{
    if (active_) {
        layer_->deselect();
        forget();
    }
    // The length is tested before the layer is called, so an 11-byte UID is refused at once and
    // cannot overrun the 10 bytes of uid_.
    if (uidLength > kMaxUid || !layer_->select(uid, static_cast<int>(uidLength), true, ats_)) {
        // What a failed attempt left of an answer is no ATS.
        forget();
        return false;
    }
    std::copy_n(uid, uidLength, uid_);
    uidLength_ = uidLength;
    active_ = true;
    return true;
}

bool CpuCosTypeA::activate(Iso14443ACard& card)
{
    if (active_) {
        layer_->deselect();
        forget();
    }
    if (!layer_->activate(card, true, ats_)) {
        forget();
        return false;
    }
    // Here the length comes from the layer, so it is clamped to what uid_ can hold, where select
    // refuses a longer one.
    uidLength_ = std::min<std::uint32_t>(card.uidLen, kMaxUid);
    std::copy_n(card.uid.begin(), uidLength_, uid_);
    active_ = true;
    return true;
}

void CpuCosTypeA::deselect()
{
    layer_->deselect();
    forget();
}

bool CpuCosTypeA::transmitApdu()
{
    smBuffer_.clear();
    const bool sent = active_ && apdu_.size() <= 0xFFFF &&
                      layer_->transmit(apdu_.data(), static_cast<std::uint16_t>(apdu_.size()), smBuffer_);
    if (!sent) {
        apdu_.clear();
        return false;
    }
    std::swap(apdu_, smBuffer_);
    return true;
}

void CpuCosTypeA::getChallenge(cos_err::SW& sw, std::uint8_t* destination, bool four)
{
    std::fill_n(destination, kBlock, 0);
    if (!active_) {
        sw = cos_err::CommunicationFailed;
        return;
    }
    const std::uint8_t le = four ? 4 : 8;
    const std::uint8_t command[] = {0x00, 0x84, 0x00, 0x00, le};
    std::array<std::uint8_t, 13> area{};
    BindBuf response(area.data(), static_cast<std::uint32_t>(area.size()));
    if (!layer_->transmit(command, sizeof command, response)) {
        sw = cos_err::CommunicationFailed;
        return;
    }
    const std::uint32_t n = response.size();
    sw = n < 2 ? cos_err::Unsupported : cos_err::SW{area[n - 2], area[n - 1]};
    // Bytes are taken only when the count fits exactly: 6 for a 4-byte challenge, 10 for 8 bytes.
    // Otherwise the destination stays zero, while a card status such as 6D 00 still reaches the
    // caller.
    if (n == le + 2u)
        std::copy_n(area.begin(), le, destination);
}

void CpuCosTypeA::crypt(cos_err::SW& sw, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
                        const std::uint8_t* iv, IBuffer& buffer)
{
    sw = cos_7816::cryptLocally(cipher_, operation, key, iv, buffer);
}

void CpuCosTypeA::sendApdu(cos_err::SW& sw, const cos_7816::_KeyData* key, ApduCase apduCase)
{
    IBuffer& command = apdu_;
    if (command.size() < 5) {
        sw = cos_err::ParameterError;
        return;
    }
    // For Expect byte 4 is Le, otherwise it is Lc. With Lc = 8 and DataExpect, length is 13 and
    // the buffer must hold 14 bytes.
    std::uint32_t length = apduCase == ApduCase::Expect ? 5 : 5u + command.at(4);
    const std::uint32_t needed = length + (apduCase == ApduCase::DataExpect ? 1 : 0);
    if (command.size() < needed) {
        sw = cos_err::ParameterError;
        return;
    }
    const std::uint8_t le = apduCase == ApduCase::DataExpect ? command.at(length)
                            : apduCase == ApduCase::Expect   ? command.at(4)
                                                             : 0;
    // A trailing Le is cut off because padding and MAC go directly behind the data; it was saved
    // above and is appended again at the end.
    command.resize(length);
    const bool encipher = key != nullptr && key->enc && apduCase != ApduCase::Expect;
    const bool withMac = key != nullptr && key->mac;
    // The class bit is set before the MAC is computed, since the MAC covers the header in the form
    // that is sent.
    if (key != nullptr && (key->enc || key->mac))
        command.at(0) |= kSecureClass;

    if (encipher) {
        // The plaintext starts with Lc, so that the padding can be dropped after deciphering. Lc =
        // 5 gives 1 + 5 bytes, 80 and one 00, 8 in all; Lc = 7 already fills a block, so 80 opens
        // a second one and 16 bytes are enciphered.
        smBuffer_.assign(command.ptr(4), length - 4);
        smBuffer_.append(std::uint8_t{0x80});
        while (smBuffer_.size() % kBlock != 0)
            smBuffer_.append(std::uint8_t{0x00});
        // Whole blocks make 248 the largest size that passes, with or without a MAC, so up to 246
        // data bytes fit.
        if (smBuffer_.size() + (withMac ? kMacLength : 0) > kMaxLc) {
            sw = cos_err::ParameterError;
            return;
        }
        sw = cos_7816::cryptWith(cipher_, ProviderCbType::Encrypt, *key, nullptr, smBuffer_);
        if (sw != cos_err::Success)
            return;
        command.resize(4);
        command.append(static_cast<std::uint8_t>(smBuffer_.size()));
        command.append(smBuffer_.data(), smBuffer_.size());
        length = command.size();
    }

    std::uint8_t challenge[kBlock] = {};
    if (withMac) {
        // getChallenge receives into its own small array, so the half-built command in apdu_ stays
        // intact.
        getChallenge(sw, challenge, false);
        if (sw != cos_err::Success)
            return;
        if (apduCase == ApduCase::Expect) {
            command.at(4) = kMacLength;
        } else if (command.at(4) + kMacLength > kMaxLc) {
            sw = cos_err::ParameterError;
            return;
        } else {
            command.at(4) = static_cast<std::uint8_t>(command.at(4) + kMacLength);
        }
        // Lc must already count the 4 MAC bytes here, because the MAC is computed over it: a plain
        // Lc of 8 goes in as 0C.
        smBuffer_.assign(command.data(), length);
        sw = cos_7816::cryptWith(cipher_, ProviderCbType::Mac, *key, challenge, smBuffer_);
        if (sw != cos_err::Success)
            return;
        command.append(smBuffer_.data(), kMacLength);
        if (apduCase != ApduCase::Data)
            command.append(le);
    } else if (apduCase == ApduCase::DataExpect) {
        command.append(le);
    }

    // The response replaces the command; the two buffers trade places so that neither is reallocated.
    if (!active_ || !layer_->transmit(command.data(), static_cast<std::uint16_t>(command.size()), smBuffer_)) {
        apdu_.clear();
        sw = cos_err::CommunicationFailed;
        return;
    }
    std::swap(apdu_, smBuffer_);
    const std::uint32_t n = apdu_.size();
    if (n < 2) {
        apdu_.clear();
        sw = cos_err::Unsupported;
        return;
    }
    sw = cos_err::SW{apdu_.at(n - 2), apdu_.at(n - 1)};
    apdu_.resize(n - 2);
    if (key != nullptr)
        processResponse(sw, *key, challenge);
}

void CpuCosTypeA::processResponse(cos_err::SW& sw, const cos_7816::_KeyData& key, const std::uint8_t* challenge)
{
    // A MAC over no data cannot be computed, so only a data part longer than the MAC is checked.
    if (sw != cos_err::Success || apdu_.size() <= kMacLength)
        return;
    if (key.mac) {
        const std::uint32_t dataLength = apdu_.size() - kMacLength;
        // The MAC is computed over the data as received, still enciphered and without SW, so it
        // has to be checked before the deciphering below.
        smBuffer_.assign(apdu_.data(), dataLength);
        const cos_err::SW macSw = cos_7816::cryptWith(cipher_, ProviderCbType::Mac, key, challenge, smBuffer_);
        if (macSw != cos_err::Success)
            sw = macSw;
        else if (smBuffer_.size() < kMacLength || std::memcmp(smBuffer_.data(), apdu_.ptr(dataLength), kMacLength) != 0)
            sw = cos_err::ResponseMacMismatch;
        apdu_.resize(dataLength);
    }
    if (key.enc && sw == cos_err::Success && !apdu_.empty() && apdu_.size() % kBlock == 0) {
        BindBuf cryptogram(apdu_.data(), apdu_.size(), apdu_.size());
        sw = cos_7816::cryptWith(cipher_, ProviderCbType::Decrypt, key, nullptr, cryptogram);
        if (sw != cos_err::Success)
            return;
        // The first deciphered byte counts the real data: 05, five bytes, 80 and 00 shrink from 8
        // bytes to 5. The ranges overlap, hence memmove.
        const std::uint32_t plainLength = apdu_.at(0);
        if (plainLength < apdu_.size()) {
            std::memmove(apdu_.data(), apdu_.ptr(1), plainLength);
            apdu_.resize(plainLength);
        }
    }
}

}  // namespace Dovrel
