/*
 * Answers the reader-level commands from the state of the PcscLink, without keeping a copy of it.
 * Commands that PC/SC does not offer return false at once. The field watch passes its waits to the
 * link and translates their outcome.
 */
#include "reader/family/pcsc/pcsc_family.hpp"

#include <vector>

namespace Dovrel {

namespace {

// The firmware version of kPcscFirmwareVersion: major, minor and build, 0xMMmmbbbb.
bool firmwareText(const std::vector<std::uint8_t>& value, std::string& out)
{
    if (value.size() != 4)
        return false;
    // The attribute arrives with its lowest byte first: 03 00 02 01 becomes 0x01020003 and prints
    // as 1.2.3.
    const std::uint32_t version = static_cast<std::uint32_t>(value[0]) | (static_cast<std::uint32_t>(value[1]) << 8) |
                                  (static_cast<std::uint32_t>(value[2]) << 16) |
                                  (static_cast<std::uint32_t>(value[3]) << 24);
    out = std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
          std::to_string(version & 0xFFFF);
    return true;
}

}  // namespace

bool PcscFamily::probe()
{
    return link_.isOpen();
}

bool PcscFamily::readVersion(std::string& out)
{
    if (!link_.isOpen())
        return false;
    out = link_.readerName();
    std::vector<std::uint8_t> value;
    std::string firmware;
    // The firmware is optional: without a four-byte attribute the name alone is still a success.
    if (link_.readerAttribute(kPcscFirmwareVersion, value) && firmwareText(value, firmware))
        out += ", firmware " + firmware;
    return true;
}

bool PcscFamily::switchRf(std::uint8_t, std::uint8_t&)
{
    return false;
}

bool PcscFamily::beep(std::uint8_t)
{
    return false;
}

bool PcscFamily::setLed(std::uint8_t)
{
    return false;
}

bool PcscFamily::setLeds(std::int8_t, std::int8_t)
{
    return false;
}

bool PcscFamily::resetRf()
{
    if (!link_.isOpen())
        return false;
    // No usable card was found. That counts as success unless the look itself discovered that the
    // reader or the service is gone.
    if (!link_.lookAtField())
        return link_.isOpen();
    inactive_ = false;
    return link_.reconnect(true);
}

PcscFamily::Wait PcscFamily::waitForChange(std::uint32_t timeoutMs)
{
    switch (link_.waitForChange(timeoutMs)) {
        case PcscLink::FieldWait::Changed:
            return Wait::Changed;
        case PcscLink::FieldWait::Quiet:
            return Wait::Quiet;
        case PcscLink::FieldWait::Failed:
            break;
    }
    return Wait::Failed;
}

void PcscFamily::cancelWait()
{
    link_.cancelWait();
}

}  // namespace Dovrel
