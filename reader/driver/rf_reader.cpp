/*
 * Builds the driver for a device type and passes reader-level commands to its frame family.
 * createDriver must come first: without a driver, family() is null and the commands return false.
 * rfMode and cardState hold what is known of the radio and the card, and are reset with each new
 * driver.
 */
#include "reader/driver/rf_reader.hpp"

#include "reader/driver/device_type_registry.hpp"

RfReader::~RfReader()
{
    // Closing comes first, while the driver still exists.
    close();
    destroyDriver();
}

int RfReader::reservedQuery()
{
    return 0;
}

void RfReader::reservedHookFirst() {}

void RfReader::reservedHookSecond() {}

bool RfReader::isTransportOpen(Dovrel::IUsb* transport)
{
    return transport != nullptr && transport->isOpen();
}

void RfReader::closeTransport(Dovrel::IUsb* transport)
{
    if (transport != nullptr)
        transport->close();
}

void RfReader::destroyDriver()
{
    driver_.reset();
}

bool RfReader::createDriver(std::uint8_t type)
{
    rfMode = 0;
    cardState = 0xFF;
    destroyDriver();
    autoDetect = type == Dovrel::kDeviceAuto ? 1 : 0;
    // The automatic search starts with its first type, so devType holds a real code, while
    // autoDetect remembers the request.
    devType = type == Dovrel::kDeviceAuto ? Dovrel::searchOrder().front() : type;
    row_ = Dovrel::findDeviceType(devType);
    // The old driver is already gone, so an unknown type leaves the reader without one.
    if (row_ == nullptr)
        return false;
    if (row_->makeDriver != nullptr)
        driver_ = row_->makeDriver();
    return true;
}

bool RfReader::setPort(std::uint8_t type, const std::string& text)
{
    const Dovrel::DeviceTypeRow* row = Dovrel::findDeviceType(type);
    if (row == nullptr || row->port == nullptr)
        return false;
    // The row's member pointer selects the string to set, whatever the current devType is.
    this->*row->port = text;
    return true;
}

bool RfReader::setRfType(std::uint8_t type, bool force)
{
    // One shared bit is enough to count as already set; otherwise leaving a non-zero mode needs
    // `force`.
    if ((type & rfMode) != 0)
        return true;
    if (rfMode != 0 && !force)
        return false;
    Dovrel::IReaderFamily* commands = family();
    // The family gets the old mode, and rfMode changes only after the switch succeeded.
    if (commands == nullptr || !commands->switchRf(type, rfMode))
        return false;
    rfMode = type;
    return true;
}

bool RfReader::beep(std::uint8_t ms)
{
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->beep(ms);
}

bool RfReader::setLed(std::uint8_t n)
{
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->setLed(n);
}

bool RfReader::setLeds(std::int8_t yellow, std::int8_t green)
{
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->setLeds(yellow, green);
}

bool RfReader::resetRf()
{
    // The card state is forgotten even if the reset fails.
    cardState = 0xFF;
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->resetRf();
}

bool RfReader::readVersion(std::string& out)
{
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->readVersion(out);
}
