/*
 * Runs the reader-level commands, each as one exchange on the frame buffer shared with the card
 * operations. A result of 0 means success, and the answer has to be read from that buffer before
 * the next exchange overwrites it. Switching protocols and driving LEDs return false with nothing
 * sent.
 */
#include "reader/family/pv/pv_family.hpp"

#include <string_view>

namespace Dovrel {

namespace {

constexpr std::uint8_t kVersion = 0x10;
constexpr std::uint8_t kBeep = 0x1B;
constexpr std::uint8_t kSetLineSpeed = 0x1C;
constexpr std::uint8_t kResetRf = 0x2D;
// The kSetLineSpeed code of 57600 baud.
constexpr std::uint8_t kLineSpeed57600 = 3;

// Changes the first occurrence only, and leaves the text alone when the mark is absent.
void replaceFirst(std::string& text, std::string_view mark, std::string_view replacement)
{
    const auto at = text.find(mark);
    if (at != std::string::npos)
        text.replace(at, mark.size(), replacement);
}

}  // namespace

bool PvFamily::probe()
{
    return frames_.exchange(kVersion, {}) == 0;
}

bool PvFamily::readVersion(std::string& out)
{
    if (frames_.exchange(kVersion, {}) != 0)
        return false;
    if (frames_.dataLength() > 0)
        out.assign(reinterpret_cast<const char*>(frames_.data()), static_cast<std::size_t>(frames_.dataLength()));
    replaceFirst(out, "SK", "PV_");
    replaceFirst(out, "VERNO", "Kelmora");
    return true;
}

bool PvFamily::switchRf(std::uint8_t, std::uint8_t&)
{
    return false;
}

bool PvFamily::beep(std::uint8_t ms)
{
    // The division rounds down: with a unit of 3, 100 ms becomes 33 units and 2 ms becomes 0. The
    // unit must not be zero.
    const std::uint8_t data[] = {static_cast<std::uint8_t>(ms / beepUnitMs_)};
    return frames_.exchange(kBeep, data) == 0;
}

bool PvFamily::setLed(std::uint8_t)
{
    return false;
}

bool PvFamily::setLeds(std::int8_t, std::int8_t)
{
    return false;
}

bool PvFamily::resetRf()
{
    // The PV readers answer the RF reset inconsistently; its answer is not used.
    frames_.exchange(kResetRf, {});
    return true;
}

bool PvFamily::setLineSpeed57600()
{
    const std::uint8_t data[] = {kLineSpeed57600};
    return frames_.exchange(kSetLineSpeed, data) == 0;
}

}  // namespace Dovrel
