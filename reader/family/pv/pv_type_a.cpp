// PV family (PV HID, KS serial, KS CH340): one cascade level as the host sees it (the firmware runs
// the others), no ISO 14443-4.
#include <algorithm>

#include "reader/family/pv/pv_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kResetRf = 0x2D;
constexpr std::uint8_t kRequest = 0x12;
constexpr std::uint8_t kAnticollision = 0x13;
constexpr std::uint8_t kSelect = 0x14;
constexpr std::uint8_t kHalt = 0x11;

bool firstLevel(Dovrel::IPVReader& pv, Dovrel::LevelBytes& bytes)
{
    if (pv.exchange(kAnticollision, {}) != 0 || pv.dataLength() < 4)
        return false;
    std::copy(pv.data(), pv.data() + 4, bytes.begin());
    return true;
}

bool selectCard(Dovrel::IPVReader& pv, std::uint8_t& sak)
{
    if (pv.exchange(kSelect, {}) != 0)
        return false;
    if (pv.dataLength() == 2)
        sak = pv.data()[0];
    return true;
}

}  // namespace

bool PvFamily::request(bool allCards, Iso14443ACard& card)
{
    Dovrel::IPVReader& pv = frames_;
    // A request for all cards wakes halted ones by switching the field off and on; the answer to
    // the RF reset is not reliable and not used.
    if (allCards)
        pv.exchange(kResetRf, {});
    if (pv.exchange(kRequest, {}) != 0)
        return false;
    if (pv.dataLength() == 2)
        card.atqa = static_cast<std::uint16_t>(pv.data()[0] | pv.data()[1] << 8);
    return true;
}

bool PvFamily::anticollision(Iso14443ACard& card)
{
    Dovrel::IPVReader& pv = frames_;
    Dovrel::LevelBytes bytes;
    if (!firstLevel(pv, bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), card.uid.begin());
    card.uidLen = 4;
    return selectCard(pv, card.sak);
}

bool PvFamily::halt()
{
    return frames_.exchange(kHalt, {}) == 0;
}

bool PvFamily::rats(Iso14443ACard&, Dovrel::IBuffer&)
{
    return false;
}

bool PvFamily::select(const Dovrel::CascadeLevels& levels, bool withRats, Dovrel::IBuffer&, Dovrel::LevelBytes&)
{
    if (withRats)
        return false;
    Dovrel::IPVReader& pv = frames_;
    Iso14443ACard ignored;
    Dovrel::LevelBytes answered;
    if (!request(true, ignored) || !firstLevel(pv, answered) || answered != levels.level[0])
        return false;
    std::uint8_t sak = 0;
    return selectCard(pv, sak);
}

bool PvFamily::transmit(const std::uint8_t*, std::uint16_t, Dovrel::IBuffer&)
{
    return false;
}

// The PV readers have no ISO 14443-4 connection to end.
void PvFamily::deselect() {}

}  // namespace Dovrel
