/*
 * Opens the PC/SC link by reader name and keeps the cause of failure; rfMode changes only on
 * success.
 */
#include "reader/driver/pcsc_reader.hpp"

#include "reader/family/rf_protocol.hpp"

namespace Dovrel {

bool PcscReader::openDevice(OpenContext& context)
{
    openFailure_ = link_.open(context.port);
    if (openFailure_ != OpenFailure::None)
        return false;
    context.rfMode = kRfIso14443A;
    return true;
}

void PcscReader::closeDevice()
{
    link_.close();
}

}  // namespace Dovrel
