// PV family (PV HID, KS serial, KS CH340): one cascade level as the host sees it (the firmware runs
// the others), no ISO 14443-4.
#include <algorithm>

#include "card/type_a_family.hpp"

namespace {

constexpr std::uint8_t kResetRf = 0x2D;
constexpr std::uint8_t kRequest = 0x12;
constexpr std::uint8_t kAnticollision = 0x13;
constexpr std::uint8_t kSelect = 0x14;
constexpr std::uint8_t kHalt = 0x11;

bool request(RfReader& reader, bool allCards, Iso14443ACard& card) {
    Dovrel::IPVReader& pv = framesOf<Dovrel::IPVReader>(reader);
    // A request for all cards wakes halted ones by switching the field off and on; the answer to
    // the RF reset is not reliable and not used.
    if (allCards) pv.exchange(kResetRf, {});
    if (pv.exchange(kRequest, {}) != 0) return false;
    if (pv.dataLength() == 2) card.atqa = static_cast<std::uint16_t>(pv.data()[0] | pv.data()[1] << 8);
    return true;
}

bool firstLevel(Dovrel::IPVReader& pv, Dovrel::LevelBytes& bytes) {
    if (pv.exchange(kAnticollision, {}) != 0 || pv.dataLength() < 4) return false;
    std::copy(pv.data(), pv.data() + 4, bytes.begin());
    return true;
}

bool selectCard(Dovrel::IPVReader& pv, std::uint8_t& sak) {
    if (pv.exchange(kSelect, {}) != 0) return false;
    if (pv.dataLength() == 2) sak = pv.data()[0];
    return true;
}

bool anticollision(RfReader& reader, Iso14443ACard& card) {
    Dovrel::IPVReader& pv = framesOf<Dovrel::IPVReader>(reader);
    Dovrel::LevelBytes bytes;
    if (!firstLevel(pv, bytes)) return false;
    std::copy(bytes.begin(), bytes.end(), card.uid.begin());
    card.uidLen = 4;
    return selectCard(pv, card.sak);
}

bool halt(RfReader& reader) { return framesOf<Dovrel::IPVReader>(reader).exchange(kHalt, {}) == 0; }

bool rats(RfReader&, Iso14443ACard&, Dovrel::IBuffer&) { return false; }

bool select(RfReader& reader, const Dovrel::CascadeLevels& levels, bool withRats, Dovrel::IBuffer&,
            Dovrel::LevelBytes&) {
    if (withRats) return false;
    Dovrel::IPVReader& pv = framesOf<Dovrel::IPVReader>(reader);
    Iso14443ACard ignored;
    Dovrel::LevelBytes answered;
    if (!request(reader, true, ignored) || !firstLevel(pv, answered) || answered != levels.level[0]) return false;
    std::uint8_t sak = 0;
    return selectCard(pv, sak);
}

bool transmit(RfReader&, const std::uint8_t*, std::uint16_t, Dovrel::IBuffer&) { return false; }

// The PV readers have no ISO 14443-4 connection to end.
void deselect(RfReader&) {}

}  // namespace

const TypeAFamily kPvTypeA{request, anticollision, halt, rats, select, transmit, deselect};
