// Opening, probing and closing the reader, and the search over device types.
#include <spdlog/spdlog.h>

#include "reader/driver/device_type_registry.hpp"
#include "reader/driver/rf_reader.hpp"

namespace {

// The port of a type that takes none.
const std::string kNoPort;

}  // namespace

const char* RfReader::typeName() const
{
    return row_ != nullptr ? row_->name : "unknown device type";
}

// Keeps the highest-ranking cause: a later failure replaces an earlier one only when its enum
// value is greater, so on a tie the type noted first stays named. Call it while row_ still points
// at the type that failed, because typeName() reads it.
void RfReader::noteOpenFailure(Dovrel::OpenFailure cause)
{
    if (cause <= openFailure_.cause)
        return;
    openFailure_.cause = cause;
    openFailure_.where = typeName();
}

bool RfReader::open()
{
    return openWithProbe(true);
}

bool RfReader::openCurrent()
{
    bool ok = false;
    if (driver_) {
        Dovrel::OpenContext context{keepPortOpen, row_->port != nullptr ? this->*row_->port : kNoPort, rfMode};
        ok = driver_->openDevice(context);
        if (!ok) {
            // A failed open whose driver reports None is noted as NoAnswer, so that the failure
            // still has a cause.
            const Dovrel::OpenFailure cause = driver_->openFailure();
            noteOpenFailure(cause == Dovrel::OpenFailure::None ? Dovrel::OpenFailure::NoAnswer : cause);
        }
    } else {
        if (row_ != nullptr)
            spdlog::warn("the {} cannot be opened in this build", row_->name);
        noteOpenFailure(Dovrel::OpenFailure::NotDriven);
    }
    if (!ok)
        close();
    return ok;
}

bool RfReader::openAny()
{
    if (openCurrent())
        return true;
    if (autoDetect == 0)
        return false;
    const auto order = Dovrel::searchOrder();
    bool found = false;
    for (std::size_t i = 0; !found && i < order.size(); ++i) {
        // The type the search starts with has just been tried.
        if (i == 0 && devType == order[0])
            continue;
        createDriver(order[i]);
        // Clears the rfMode and cardState left by the previous type before the new driver opens.
        close();
        found = openCurrent();
    }
    if (!found) {
        // A fruitless search ends with the driver of the first type in the search order, not of
        // the last one tried.
        createDriver(order.front());
        // No type got as far as a device: the search as a whole found none.
        if (openFailure_.cause <= Dovrel::OpenFailure::NoDevice)
            openFailure_.where = "automatic search";
    }
    autoDetect = 1;
    return found;
}

bool RfReader::probe()
{
    Dovrel::IReaderFamily* commands = family();
    return commands != nullptr && commands->probe();
}

// Makes at most two rounds of openAny() and probe(). Without force a failed first open ends it;
// with force the second round still runs. openFailure_ is cleared once, so causes from both rounds
// compete, and after a success it can still name a type that failed earlier.
bool RfReader::openWithProbe(bool force)
{
    openFailure_ = {};
    const bool opened = openAny();
    if (!opened && !force)
        return false;
    if (probe())
        return true;
    if (opened)
        noteOpenFailure(Dovrel::OpenFailure::NoAnswer);
    close();
    if (!openAny())
        return false;
    if (probe())
        return true;
    noteOpenFailure(Dovrel::OpenFailure::NoAnswer);
    close();
    return false;
}

void RfReader::close()
{
    rfMode = 0;
    cardState = 0xFF;
    if (driver_)
        driver_->closeDevice();
}
