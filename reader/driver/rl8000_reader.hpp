// The RL8000 desk reader, opened through the RFID library by the reader's connection string.
#pragma once

#include "reader/driver/reader_driver.hpp"
#include "reader/family/rl8000/rl8000_family.hpp"
#include "reader/transport/rfid_device.hpp"

namespace Dovrel {

class RL8000Reader : public RfidDevice, public ReaderDriver {
public:
    RL8000Reader() = default;

    // Opens the reader unless it is open; it then runs ISO 14443-A and ISO 15693 together.
    bool openDevice(OpenContext& context) override;
    void closeDevice() override;
    IReaderFamily& family() override { return family_; }
    // Without the vendor library the type cannot be driven; with it, no reader answered the connection.
    OpenFailure openFailure() const override
    {
        return rfidLibraryLoaded() ? OpenFailure::NoDevice : OpenFailure::NotDriven;
    }

private:
    Rl8000Family family_{*this};
};

}  // namespace Dovrel
