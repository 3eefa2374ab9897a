/*
 * Opening reuses a live connection and still sets both protocol bits; closing makes the family
 * forget its tag before disconnecting.
 */
#include "reader/driver/rl8000_reader.hpp"

#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

bool RL8000Reader::openDevice(OpenContext& context)
{
    if (!isOpen() && !open(context.port))
        return false;
    context.rfMode = kRfIso14443A | kRfIso15693;
    return true;
}

void RL8000Reader::closeDevice()
{
    family_.forgetTag();
    close();
}

}  // namespace Dovrel
