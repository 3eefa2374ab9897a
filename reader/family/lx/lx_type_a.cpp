// LX family (LX HID): the host walks the cascade levels itself; ISO 14443-4 runs through its own
// command class.
#include <algorithm>
#include <array>

#include "reader/family/lx/lx_family.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kTypeAClass = 0x10;
constexpr std::uint8_t kIso14443_4Class = 0x14;
// Every command built here carries this same parameter byte, whichever class it belongs to.
constexpr std::uint8_t kParameter = 0;

constexpr std::uint8_t kRequest = 0x41;
constexpr std::uint8_t kRequestIdle = 0x00;
constexpr std::uint8_t kRequestAll = 0x01;
constexpr std::uint8_t kAnticollision1 = 0x42;
constexpr std::uint8_t kSelect1 = 0x43;
constexpr std::uint8_t kAnticollisionN = 0x46;
constexpr std::uint8_t kSelectN = 0x47;
constexpr std::uint8_t kHalt = 0x45;
constexpr std::uint8_t kRats = 0x5A;
constexpr std::uint8_t kExchange = 0x5B;
constexpr std::uint8_t kDeselect = 0x5C;
// The cascade selectors of levels 2 and 3. Level 1 has commands of its own that carry no selector,
// so the helpers below take selector 0 to mean level 1.
constexpr std::uint8_t kLevel2 = 0x95;
constexpr std::uint8_t kLevel3 = 0x97;
// ATQA byte 0: the UID size bits; 0x40 alone announces a 7-byte UID.
constexpr std::uint8_t kUidSizeMask = 0xC0;
constexpr std::uint8_t kDoubleSize = 0x40;
constexpr int kMinAts = 5;
// The exchange's data: three zero bytes and the frame length before the frame.
constexpr int kExchangeHeader = 4;
// transmit sends the frame length in one byte, so 255 is the longest frame it can announce.
constexpr int kMaxFrame = 255;

// Returns the result of the exchange, where 0 means success; callers then read the answer from
// lx.payload().
int cardCommand(Dovrel::ILXReader& lx, std::uint8_t command, std::span<const std::uint8_t> data)
{
    return lx.exchange(command, kTypeAClass, kParameter, data);
}

int protocolCommand(Dovrel::ILXReader& lx, std::uint8_t command)
{
    return lx.exchange(command, kIso14443_4Class, kParameter, {});
}

// Anticollision at one level: level 1, or the level of this selector.
bool readLevel(Dovrel::ILXReader& lx, std::uint8_t selector, Dovrel::LevelBytes& bytes)
{
    const std::uint8_t level1[] = {0x00};
    const std::uint8_t levelN[] = {selector, 0x00};
    const int result =
        selector == 0 ? cardCommand(lx, kAnticollision1, level1) : cardCommand(lx, kAnticollisionN, levelN);
    // At least four bytes must come back, and only the first four are kept. On failure bytes stays
    // as it was.
    if (result != 0 || lx.payloadLength() < 4)
        return false;
    std::copy(lx.payload(), lx.payload() + 4, bytes.begin());
    return true;
}

// Selects the card whose bytes readLevel returned, or which the caller already knows. A higher
// level puts its selector before the four bytes, so its data is five bytes long.
bool selectLevel(Dovrel::ILXReader& lx, std::uint8_t selector, const Dovrel::LevelBytes& bytes, std::uint8_t& sak)
{
    int result;
    if (selector == 0) {
        result = cardCommand(lx, kSelect1, bytes);
    } else {
        const std::uint8_t data[] = {selector, bytes[0], bytes[1], bytes[2], bytes[3]};
        result = cardCommand(lx, kSelectN, data);
    }
    if (result != 0)
        return false;
    // With any other answer length sak keeps the caller's value: 0 at the start, or the previous
    // level's SAK.
    if (lx.payloadLength() == 1)
        sak = lx.payload()[0];
    return true;
}

bool runLevel(Dovrel::ILXReader& lx, std::uint8_t selector, Dovrel::LevelBytes& bytes, std::uint8_t& sak)
{
    return readLevel(lx, selector, bytes) && selectLevel(lx, selector, bytes, sak);
}

}  // namespace

// Byte 0 of the answer goes into the low half: 44 00 becomes 0x0044. An answer that is not two
// bytes long still counts as success and leaves card.atqa unchanged.
bool LxFamily::request(bool allCards, Iso14443ACard& card)
{
    Dovrel::ILXReader& lx = frames_;
    const std::uint8_t data[] = {allCards ? kRequestAll : kRequestIdle};
    if (cardCommand(lx, kRequest, data) != 0)
        return false;
    if (lx.payloadLength() == 2)
        card.atqa = static_cast<std::uint16_t>(lx.payload()[0] | lx.payload()[1] << 8);
    return true;
}

// Needs the ATQA that request stored in card, because its size bits help decide how many levels to
// walk. uidLen and sak are set only after the last level succeeds, but a failure at a later level
// can leave the first UID bytes already overwritten.
bool LxFamily::anticollision(Iso14443ACard& card)
{
    Dovrel::ILXReader& lx = frames_;
    const auto atqa0 = static_cast<std::uint8_t>(card.atqa & 0xFF);
    Dovrel::LevelBytes level;
    std::uint8_t sak = 0;
    if (!runLevel(lx, 0, level, sak))
        return false;
    auto out = card.uid.begin();
    std::uint32_t length = 4;
    // Both signs must agree before going deeper: size bits in the ATQA and the cascade tag as
    // first byte. 0x04 is below 0x40 and ends here with a 4-byte UID; 0x44 and 0x84 go on if the
    // tag is there.
    if (atqa0 >= kDoubleSize && level[0] == Dovrel::kCascadeTag) {
        out = std::copy(level.begin() + 1, level.end(), out);
        if (!runLevel(lx, kLevel2, level, sak))
            return false;
        length = 7;
        // 0x44 masked with 0xC0 gives 0x40, so the UID is complete after level 2; 0x84 gives 0x80
        // and allows a third level.
        if ((atqa0 & kUidSizeMask) != kDoubleSize && level[0] == Dovrel::kCascadeTag) {
            out = std::copy(level.begin() + 1, level.end(), out);
            if (!runLevel(lx, kLevel3, level, sak))
                return false;
            length = 10;
        }
    }
    // The last level has no tag, so all four of its bytes belong to the UID: 4, 3+4=7 or 3+3+4=10
    // bytes.
    std::copy(level.begin(), level.end(), out);
    card.uidLen = length;
    card.sak = sak;
    return true;
}

bool LxFamily::halt()
{
    return cardCommand(frames_, kHalt, {}) == 0;
}

bool LxFamily::rats(Iso14443ACard&, Dovrel::IBuffer& ats)
{
    Dovrel::ILXReader& lx = frames_;
    if (protocolCommand(lx, kRats) != 0)
        return false;
    // A short answer still opens the connection; it just carries no usable ATS.
    if (lx.payloadLength() < kMinAts) {
        ats.clear();
        return true;
    }
    return ats.assign(lx.payload(), static_cast<std::uint32_t>(lx.payloadLength()));
}

// Brings back a card whose levels are already known, so it selects each level without
// anticollision. levels.count must not exceed 3, the number of selectors.
bool LxFamily::select(const Dovrel::CascadeLevels& levels, bool withRats, Dovrel::IBuffer& ats, Dovrel::LevelBytes&)
{
    Dovrel::ILXReader& lx = frames_;
    // Request all also wakes a halted card, which request idle would not reach.
    const std::uint8_t wakeUp[] = {kRequestAll};
    if (cardCommand(lx, kRequest, wakeUp) != 0)
        return false;
    static constexpr std::array<std::uint8_t, 3> kSelectors{0, kLevel2, kLevel3};
    std::uint8_t sak = 0;
    for (int i = 0; i < levels.count; ++i) {
        const auto n = static_cast<std::size_t>(i);
        if (!selectLevel(lx, kSelectors[n], levels.level[n], sak))
            return false;
    }
    // rats does not use its card argument, so an empty record is enough.
    Iso14443ACard ignored;
    return !withRats || rats(ignored, ats);
}

bool LxFamily::transmit(const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response)
{
    if (len < 1 || len > kMaxFrame)
        return false;
    Dovrel::ILXReader& lx = frames_;
    // Written straight into the frame buffer: an APDU is not copied twice.
    lx.setCommand(kExchange);
    std::uint8_t* prefix = lx.prefix();
    prefix[0] = kIso14443_4Class;
    prefix[1] = prefix[2] = prefix[3] = 0;
    prefix[4] = kParameter;
    std::uint8_t* data = lx.data();
    data[0] = data[1] = data[2] = 0;
    // A 5-byte frame gives the data 00 00 00 05 and then the frame, 9 bytes in all. The longest
    // gives 259, which is why the data length needs 16 bits.
    data[3] = static_cast<std::uint8_t>(len);
    std::copy(frame, frame + len, data + kExchangeHeader);
    lx.setDataLength(static_cast<std::uint16_t>(kExchangeHeader + len));
    if (lx.exchange() != 0)
        return false;
    return response.assign(lx.payload(), static_cast<std::uint32_t>(lx.payloadLength()));
}

void LxFamily::deselect()
{
    protocolCommand(frames_, kDeselect);
}

}  // namespace Dovrel
