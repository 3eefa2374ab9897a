/*
 * Owns one RL8000 reader handle, opened and closed through the calls of rfidLibrary().
 */
#include "reader/transport/rfid_device.hpp"

#include <vector>

namespace Dovrel {

RfidDevice::~RfidDevice()
{
    close();
}

bool RfidDevice::open(const std::string& connection)
{
    std::vector<std::uint16_t> text;
    if (!toRfidText(connection, text))
        return false;
    RfidHandle reader = nullptr;
    // When the library is missing, the fallback call returns -1 and leaves reader null, so open
    // fails without a special case.
    if (rfidLibrary().open(text.data(), &reader) != 0 || reader == nullptr)
        return false;
    handle_ = reader;
    return true;
}

void RfidDevice::close()
{
    if (handle_ == nullptr)
        return;
    rfidLibrary().close(handle_);
    handle_ = nullptr;
}

}  // namespace Dovrel
