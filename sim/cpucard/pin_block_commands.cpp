// PBOC PIN management and blocking: CHANGE PIN, RELOAD PIN, PIN UNBLOCK, APPLICATION BLOCK and
// UNBLOCK, CARD BLOCK. The PIN is the key of type 3A whose id the command names; its reload and unblock
// keys (types 38 and 37) carry the same id. Blocking is MACed with the maintenance key 36 of id 00.
#include <algorithm>

#include "sim/cpucard/cpu_card.hpp"

namespace sim::cpu {

namespace {

constexpr std::uint8_t kChangePin = 0x01;
constexpr std::uint8_t kReloadPin = 0x00;

bool validPinLength(std::size_t n)
{
    return n >= 2 && n <= 6;
}

}  // namespace

// 80 5E 01 id: old PIN || FF || new PIN. 80 5E 00 id: new PIN || MAC over it with the reload key
// folded to single DES, zero initial vector.
CpuCard::Reply CpuCard::changeOrReloadPin(const Apdu& apdu)
{
    if (apdu.p1 != kChangePin && apdu.p1 != kReloadPin)
        return {sw::wrongP1P2, {}};
    Key* pin = df_->key(key_type::pin, apdu.p2);
    if (!pin)
        return {sw::keyNotFound, {}};
    if (apdu.p1 == kChangePin) {
        const auto separator = std::find(apdu.data.begin(), apdu.data.end(), 0xFF);
        if (separator == apdu.data.end())
            return {sw::wrongData, {}};
        const Bytes offered(apdu.data.begin(), separator);
        Bytes fresh(separator + 1, apdu.data.end());
        if (!validPinLength(offered.size()) || !validPinLength(fresh.size()))
            return {sw::wrongData, {}};
        if (pin->triesLeft() == 0)
            return {sw::blocked, {}};
        if (!allows(pin->use, status_))
            return {sw::securityStatus, {}};
        if (offered != pin->value)
            return {sw::triesLeft(pin->failTry()), {}};
        pin->value = std::move(fresh);
        pin->resetTries();
        return {};
    }
    if (apdu.data.size() < 6 || !validPinLength(apdu.data.size() - 4))
        return {sw::wrongLength, {}};
    const Key* reload = df_->key(key_type::pinReload, apdu.p2);
    if (!reload)
        return {sw::keyNotFound, {}};
    if (!allows(reload->use, status_))
        return {sw::securityStatus, {}};
    const Bytes fresh(apdu.data.begin(), apdu.data.end() - 4);
    const auto tag = mac(foldKey(reload->value), Block{}, fresh);
    if (!tag || !std::equal(tag->begin(), tag->begin() + 4, apdu.data.end() - 4))
        return {sw::macInvalid, {}};
    pin->value = fresh;
    pin->resetTries();
    return {};
}

// 84 24 00 id: the current PIN enciphered and MACed with the unblock key; resets the tries.
CpuCard::Reply CpuCard::pinUnblock(const Apdu& apdu)
{
    if (apdu.p1 != 0x00)
        return {sw::wrongP1P2, {}};
    Key* pin = df_->key(key_type::pin, apdu.p2);
    const Key* unblock = df_->key(key_type::pinUnblock, apdu.p2);
    if (!pin || !unblock)
        return {sw::keyNotFound, {}};
    Bytes offered;
    if (auto refused = unprotect(apdu, unblock, true, true, offered))
        return {*refused, {}};
    if (offered != pin->value)
        return {sw::wrongData, {}};
    pin->resetTries();
    return {};
}

std::optional<Sw> CpuCard::checkMaintenanceMac(const Apdu& apdu)
{
    Bytes body;
    if (auto refused = unprotect(apdu, lineKey(0x00), true, false, body))
        return refused;
    if (!body.empty())
        return sw::wrongLength;
    return std::nullopt;
}

// P2 00: blocked until APPLICATION UNBLOCK; 01: for good.
CpuCard::Reply CpuCard::applicationBlock(const Apdu& apdu)
{
    if (apdu.p1 != 0x00 || apdu.p2 > 0x01)
        return {sw::wrongP1P2, {}};
    if (auto refused = checkMaintenanceMac(apdu))
        return {*refused, {}};
    df_->block = apdu.p2 == 0x01 ? AppBlock::permanent : AppBlock::temporary;
    return {};
}

CpuCard::Reply CpuCard::applicationUnblock(const Apdu& apdu)
{
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    if (auto refused = checkMaintenanceMac(apdu))
        return {*refused, {}};
    df_->block = AppBlock::none;
    return {};
}

CpuCard::Reply CpuCard::cardBlock(const Apdu& apdu)
{
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    if (auto refused = checkMaintenanceMac(apdu))
        return {*refused, {}};
    cardBlocked_ = true;
    return {};
}

}  // namespace sim::cpu
