// TD family (TD CH9326, TD serial): the firmware resolves every cascade level and answers the whole
// UID; RATS also runs request, anticollision and select and answers level 1 before the ATS.
#include <algorithm>
#include <array>

#include "reader/family/td/td_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kRequest = 0x46;
constexpr std::uint8_t kRequestIdle = 0x26;
constexpr std::uint8_t kRequestAll = 0x52;
constexpr std::uint8_t kAnticollision = 0x47;
constexpr std::array<std::uint8_t, 1> kAnticollisionData{0x04};
constexpr std::uint8_t kSelect = 0x48;
constexpr std::uint8_t kHalt = 0x29;
constexpr std::uint8_t kRats = 0x53;
constexpr std::array<std::uint8_t, 1> kRatsData{0x52};
constexpr std::uint8_t kExchange = 0x54;
constexpr std::uint8_t kDeselect = 0x6B;
// The RATS answer: the four bytes of cascade level 1, then the ATS.
constexpr int kRatsUidBytes = 4;
constexpr int kMinRatsAnswer = 8;
constexpr int kMinUid = 4;
constexpr int kMaxUid = 10;

bool sendRequest(Dovrel::ITDKmrReader& td, bool allCards)
{
    const std::uint8_t data[] = {allCards ? kRequestAll : kRequestIdle};
    return td.exchange(kRequest, data) == 0;
}

// The whole UID the firmware answers; its length, or 0.
int answeredUid(Dovrel::ITDKmrReader& td, std::uint8_t* uid)
{
    if (td.exchange(kAnticollision, kAnticollisionData) != 0)
        return 0;
    const int length = td.dataLength();
    if (length < kMinUid || length > kMaxUid)
        return 0;
    std::copy(td.answerData(), td.answerData() + length, uid);
    return length;
}

// RATS through the firmware; the card is halted again when it fails. An answer long enough to carry
// them replaces level1 with the level-1 bytes it names; a shorter one leaves level1 as it was.
bool sendRats(Dovrel::ITDKmrReader& td, Dovrel::IBuffer& ats, Dovrel::LevelBytes& level1)
{
    if (td.exchange(kRats, kRatsData) != 0) {
        td.exchange(kDeselect, {});
        return false;
    }
    const int length = td.dataLength();
    if (length < kMinRatsAnswer) {
        ats.clear();
        return true;
    }
    std::copy(td.answerData(), td.answerData() + kRatsUidBytes, level1.begin());
    return ats.assign(td.answerData() + kRatsUidBytes, static_cast<std::uint32_t>(length - kRatsUidBytes));
}

}  // namespace

bool TdFamily::request(bool allCards, Iso14443ACard& card)
{
    Dovrel::ITDKmrReader& td = frames_;
    if (!sendRequest(td, allCards))
        return false;
    if (td.dataLength() == 2) {
        card.atqa = static_cast<std::uint16_t>(td.answerData()[0] | td.answerData()[1] << 8);
    }
    return true;
}

bool TdFamily::anticollision(Iso14443ACard& card)
{
    Dovrel::ITDKmrReader& td = frames_;
    const int length = answeredUid(td, card.uid.data());
    if (length == 0)
        return false;
    card.uidLen = static_cast<std::uint32_t>(length);
    if (td.exchange(kSelect, std::span(card.uid.data(), card.uidLen)) != 0)
        return false;
    if (td.dataLength() == 1)
        card.sak = td.answerData()[0];
    return true;
}

bool TdFamily::halt()
{
    return frames_.exchange(kHalt, {}) == 0;
}

bool TdFamily::rats(Iso14443ACard& card, Dovrel::IBuffer& ats)
{
    Dovrel::LevelBytes level1;
    if (!sendRats(frames_, ats, level1))
        return false;
    // The ISO 14443-4 connection is reported with the first four UID bytes only.
    card.uidLen = 4;
    std::fill(card.uid.begin() + 4, card.uid.end(), 0);
    return true;
}

bool TdFamily::select(const Dovrel::CascadeLevels& levels, bool withRats, Dovrel::IBuffer& ats,
                      Dovrel::LevelBytes& currentUid4)
{
    Dovrel::ITDKmrReader& td = frames_;
    if (withRats) {
        if (!sendRats(td, ats, currentUid4))
            return false;
        if (currentUid4 == levels.level[0])
            return true;
        td.exchange(kDeselect, {});
        return false;
    }
    std::array<std::uint8_t, kMaxUid> uid{};
    if (!sendRequest(td, true))
        return false;
    const int length = answeredUid(td, uid.data());
    if (length == 0 || length > levels.uidLen || !std::equal(uid.begin(), uid.begin() + length, levels.uid)) {
        return false;
    }
    return td.exchange(kSelect, std::span(levels.uid, static_cast<std::size_t>(levels.uidLen))) == 0;
}

bool TdFamily::transmit(const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response)
{
    Dovrel::ITDKmrReader& td = frames_;
    if (td.exchange(kExchange, std::span(frame, len)) != 0)
        return false;
    return response.assign(td.answerData(), static_cast<std::uint32_t>(td.dataLength()));
}

void TdFamily::deselect()
{
    frames_.exchange(kDeselect, {});
}

}  // namespace Dovrel
