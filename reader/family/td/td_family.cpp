/*
 * Each reader-level command is one exchange over the shared frames, and only status 0 counts as
 * success; refusals and transport or framing errors all become false. Answer data is valid only
 * until the next exchange, so readVersion formats it at once.
 */
#include "reader/family/td/td_family.hpp"

#include <array>
#include <cstdio>

#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kVersion = 0x16;
constexpr std::uint8_t kResetRf = 0x05;
constexpr std::uint8_t kBeep = 0x1D;
constexpr std::uint8_t kSetRfType = 0x3A;
constexpr std::uint8_t kLed = 0x6A;
constexpr std::array<std::uint8_t, 1> kResetRfData{0x05};
// kLed codes of the two-LED command.
constexpr std::uint8_t kYellowOn = 3;
constexpr std::uint8_t kYellowOff = 0;
constexpr std::uint8_t kGreenOn = 2;
constexpr std::uint8_t kGreenOff = 1;

// The kSetRfType letter of each protocol bit; 0 for none.
std::uint8_t protocolLetter(std::uint8_t type)
{
    switch (type) {
        case kRfIso14443A:
            return 'A';
        case kRfIso14443B:
            return 'B';
        case kRfIso15693:
            return '1';
        default:
            return 0;
    }
}

}  // namespace

bool TdFamily::probe()
{
    return frames_.exchange(kVersion, {}) == 0;
}

bool TdFamily::readVersion(std::string& out)
{
    if (frames_.exchange(kVersion, {}) != 0)
        return false;
    // Answer bytes 01 and 02 give "ver:0102"; an answer of any other length still succeeds, with
    // "ver:0000".
    const bool twoBytes = frames_.dataLength() == 2;
    const std::uint8_t* answer = frames_.answerData();
    char text[16];
    std::snprintf(text, sizeof text, "ver:%02X%02X", twoBytes ? answer[0] : 0, twoBytes ? answer[1] : 0);
    out = text;
    return true;
}

bool TdFamily::switchRf(std::uint8_t type, std::uint8_t& rfMode)
{
    const std::uint8_t letter = protocolLetter(type);
    // A type without a letter is turned down before anything is sent, so rfMode keeps its value.
    if (letter == 0)
        return false;
    // The TD reader leaves the old protocol before it answers, so it runs none should the switch fail.
    rfMode = 0;
    const std::uint8_t data[] = {letter};
    return frames_.exchange(kSetRfType, data) == 0;
}

bool TdFamily::beep(std::uint8_t ms)
{
    // The parameter is half of ms, rounded down: 255 is sent as 127, and 1 as 0.
    const std::uint8_t data[] = {static_cast<std::uint8_t>(ms / 2)};
    return frames_.exchange(kBeep, data) == 0;
}

bool TdFamily::setLed(std::uint8_t n)
{
    // The code sent is one above n, so 0 goes out as 1 and 1 as 2, the same codes as kGreenOff and
    // kGreenOn.
    const std::uint8_t data[] = {static_cast<std::uint8_t>(n + 1)};
    return frames_.exchange(kLed, data) == 0;
}

bool TdFamily::setLeds(std::int8_t yellow, std::int8_t green)
{
    // A negative value leaves that LED alone, and two negatives return true with nothing sent. The
    // exchange stands left of the && so that green is still sent after yellow failed.
    bool ok = true;
    if (yellow >= 0) {
        const std::uint8_t data[] = {yellow != 0 ? kYellowOn : kYellowOff};
        ok = frames_.exchange(kLed, data) == 0 && ok;
    }
    if (green >= 0) {
        const std::uint8_t data[] = {green != 0 ? kGreenOn : kGreenOff};
        ok = frames_.exchange(kLed, data) == 0 && ok;
    }
    return ok;
}

bool TdFamily::resetRf()
{
    return frames_.exchange(kResetRf, kResetRfData) == 0;
}

}  // namespace Dovrel
