/*
 * Reader-level commands become RFID library calls on the device's handle, with a zero return
 * meaning success. Probing and reading the version share one information query, which differs only
 * in whether the text is wanted. The operations this family does not offer return false without
 * calling the library.
 */
#include "reader/family/rl8000/rl8000_family.hpp"

#include <algorithm>
#include <array>

namespace Dovrel {

namespace {

constexpr std::uint8_t kReaderInfoType = 0;
constexpr std::uint32_t kReaderInfoRoom = 128;
constexpr std::uint8_t kBuzzer = 1;
constexpr std::uint8_t kActive = 1;
constexpr std::uint32_t kFrequency = 0;
// The output sounds this much longer than the beep asked for.
constexpr std::uint32_t kExtraBeepMs = 100;

}  // namespace

bool Rl8000Family::readerInfo(std::string* text)
{
    std::array<std::uint16_t, kReaderInfoRoom> buffer{};
    // Passed in as the room in the buffer and read back as the answer's length, which the min
    // below keeps within the 128 elements.
    std::uint32_t length = kReaderInfoRoom;
    if (rfidLibrary().readerInfo(device_.handle(), kReaderInfoType, buffer.data(), &length) != 0)
        return false;
    if (text == nullptr)
        return true;
    std::string converted;
    if (fromRfidText(buffer.data(), std::min(length, kReaderInfoRoom), converted))
        *text = std::move(converted);
    // A reader that answered counts as success even when its text does not convert; *text then
    // keeps its old value.
    return true;
}

bool Rl8000Family::probe()
{
    return readerInfo(nullptr);
}

bool Rl8000Family::readVersion(std::string& out)
{
    return readerInfo(&out);
}

bool Rl8000Family::switchRf(std::uint8_t, std::uint8_t&)
{
    return false;
}

bool Rl8000Family::beep(std::uint8_t ms)
{
    const RfidLibrary& library = rfidLibrary();
    RfidHandle list = library.createOutputList();
    if (list == nullptr)
        return false;
    // The sum is 32 bits wide, so the longest beep, 255, gives 355 without wrapping.
    library.addOutput(list, kBuzzer, kActive, kFrequency, ms + kExtraBeepMs, 0);
    const bool sounded = library.setOutput(device_.handle(), list) == 0;
    // The list is released whether or not the output was set, so the result is kept first.
    library.destroyList(list);
    return sounded;
}

bool Rl8000Family::setLed(std::uint8_t)
{
    return false;
}

bool Rl8000Family::setLeds(std::int8_t, std::int8_t)
{
    return false;
}

bool Rl8000Family::resetRf()
{
    return rfidLibrary().resetRf(device_.handle()) == 0;
}

}  // namespace Dovrel
