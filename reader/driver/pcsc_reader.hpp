// A PC/SC reader through the pcsc-lite daemon, chosen by a text its name contains (the first reader
// when empty).
#pragma once

#include "reader/driver/reader_driver.hpp"
#include "reader/family/pcsc/pcsc_family.hpp"
#include "reader/family/pcsc/pcsc_link.hpp"

namespace Dovrel {

class PcscReader final : public ReaderDriver {
public:
    PcscReader() = default;

    // Opens the reader afresh each time (a link from before the daemon restarted is dead); it then
    // runs ISO 14443-A.
    bool openDevice(OpenContext& context) override;
    void closeDevice() override;
    OpenFailure openFailure() const override { return openFailure_; }
    IReaderFamily& family() override { return family_; }

private:
    PcscLink link_;
    PcscFamily family_{link_};
    OpenFailure openFailure_ = OpenFailure::None;
};

}  // namespace Dovrel
