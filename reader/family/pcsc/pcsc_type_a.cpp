// ISO 14443-A on a PC/SC reader: the reader has activated the card in its field; request and
// anticollision report it, select makes sure the card named is the one there.
#include <algorithm>
#include <array>

#include "reader/family/pcsc/pcsc_family.hpp"

namespace Dovrel {

namespace {

// GET DATA of the contactless pseudo-APDUs: the historical bytes of the card's ATS.
constexpr std::array<std::uint8_t, 5> kGetHistoricalBytes{0xFF, 0xCA, 0x01, 0x00, 0x00};
// T0 of the rebuilt ATS: no TA, TB or TC, frames of up to 256 bytes.
constexpr std::uint8_t kAtsFormat = 0x08;
constexpr std::size_t kMaxHistoricalBytes = 15;

}  // namespace

bool PcscFamily::request(bool, Iso14443ACard& card)
{
    handedOut_ = true;
    if (!link_.lookAtField())
        return false;
    card.atqa = link_.card().atqa;
    handedOut_ = false;
    return true;
}

bool PcscFamily::anticollision(Iso14443ACard& card)
{
    if (handedOut_)
        return false;
    handedOut_ = true;
    card = link_.card();
    return true;
}

bool PcscFamily::halt()
{
    return true;
}

bool PcscFamily::readAts(IBuffer& ats)
{
    if (link_.identity().kind != PcscCardKind::Iso14443_4)
        return false;
    std::span<const std::uint8_t> historical;
    if (!link_.command(kGetHistoricalBytes, historical))
        historical = {};
    historical = historical.first(std::min(historical.size(), kMaxHistoricalBytes));
    const auto length = static_cast<std::uint8_t>(2 + historical.size());
    std::array<std::uint8_t, 2 + kMaxHistoricalBytes> rebuilt{length, kAtsFormat};
    std::copy(historical.begin(), historical.end(), rebuilt.begin() + 2);
    return ats.assign(rebuilt.data(), length);
}

bool PcscFamily::rats(Iso14443ACard& card, IBuffer& ats)
{
    return activate(card.uid.data(), static_cast<int>(card.uidLen), true, ats);
}

bool PcscFamily::selectFound(const Iso14443ACard& card)
{
    StdBuf unused;
    return activate(card.uid.data(), static_cast<int>(card.uidLen), false, unused);
}

bool PcscFamily::select(const CascadeLevels& levels, bool withRats, IBuffer& ats, LevelBytes&)
{
    return activate(levels.uid, levels.uidLen, withRats, ats);
}

bool PcscFamily::activate(const std::uint8_t* uid, int uidLen, bool withRats, IBuffer& ats)
{
    if (!link_.lookAtField() || !link_.holds(uid, uidLen) || link_.card().uidLen != static_cast<std::uint32_t>(uidLen))
        return false;
    if (inactive_) {
        if (!link_.reconnect(true))
            return false;
        inactive_ = false;
    }
    return !withRats || readAts(ats);
}

bool PcscFamily::transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response)
{
    return link_.exchange({frame, len}, response);
}

// Nothing to send now; the reader keeps the card active while the connection lasts, so the next select
// re-activates it (a reset), as a card deselected or halted in the field starts afresh.
void PcscFamily::deselect()
{
    inactive_ = true;
}

}  // namespace Dovrel
