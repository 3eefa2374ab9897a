/*
 * Turns reader-level calls into LX commands of one class and takes status 0 as success. Every
 * command goes through readerCommand() and the shared frame buffer, so an answer's payload must be
 * used before the next command is sent.
 */
#include "reader/family/lx/lx_family.hpp"

#include <array>

#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

namespace {

constexpr std::uint8_t kReaderClass = 0x80;
constexpr std::uint8_t kReaderParameter = 0;
constexpr std::uint8_t kVersion = 0xB0;
constexpr std::uint8_t kBeep = 0xB4;
constexpr std::uint8_t kSetRfType = 0xBD;
constexpr std::uint8_t kResetRf = 0x4E;
constexpr std::array<std::uint8_t, 2> kVersionData{0x00, 0x20};
constexpr std::array<std::uint8_t, 2> kResetRfData{0x00, 0x01};
// A version answer this short carries no text.
constexpr int kMinVersionText = 18;

// The kSetRfType code of each protocol bit; -1 for none.
int protocolCode(std::uint8_t type)
{
    switch (type) {
        case kRfIso14443A:
            return 0;
        case kRfIso14443B:
            return 1;
        case kRfIso15693:
            return 2;
        default:
            return -1;
    }
}

}  // namespace

int LxFamily::readerCommand(std::uint8_t command, std::span<const std::uint8_t> data)
{
    return frames_.exchange(command, kReaderClass, kReaderParameter, data);
}

// The version command serves as the sign of life; the answer's content is not looked at.
bool LxFamily::probe()
{
    return readerCommand(kVersion, kVersionData) == 0;
}

bool LxFamily::readVersion(std::string& out)
{
    if (readerCommand(kVersion, kVersionData) != 0)
        return false;
    // A shorter payload still counts as success but leaves out unchanged, so the caller should
    // pass in a string that is already empty or holds a usable default.
    if (frames_.payloadLength() >= kMinVersionText) {
        out.assign(reinterpret_cast<const char*>(frames_.payload()), static_cast<std::size_t>(frames_.payloadLength()));
    }
    return true;
}

// Takes exactly one protocol bit: kRfIso15693 sends code 2, while a combination of bits matches no
// case and returns false with nothing sent. The mode argument is not touched, so the caller cannot
// read the new mode from it.
bool LxFamily::switchRf(std::uint8_t type, std::uint8_t&)
{
    const int code = protocolCode(type);
    if (code < 0)
        return false;
    const std::uint8_t data[] = {static_cast<std::uint8_t>(code)};
    return readerCommand(kSetRfType, data) == 0;
}

bool LxFamily::beep(std::uint8_t ms)
{
    const std::uint8_t data[] = {0x00, ms};
    return readerCommand(kBeep, data) == 0;
}

// Both LED calls return false without sending anything, so callers must accept a refusal here.
bool LxFamily::setLed(std::uint8_t)
{
    return false;
}

bool LxFamily::setLeds(std::int8_t, std::int8_t)
{
    return false;
}

bool LxFamily::resetRf()
{
    return readerCommand(kResetRf, kResetRfData) == 0;
}

}  // namespace Dovrel
