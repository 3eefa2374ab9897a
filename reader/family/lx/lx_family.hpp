// The LX family's reader-level commands (LX HID), bound to the driver's frames. Every reader-level
// command carries the prefix class 0x80, parameter 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "reader/family/lx/ilx_reader.hpp"
#include "reader/family/reader_family.hpp"

namespace Dovrel {

class LxFamily final : public IReaderFamily {
public:
    explicit LxFamily(ILXReader& frames) :
        frames_(frames)
    {
    }

    bool probe() override;
    bool readVersion(std::string& out) override;
    bool switchRf(std::uint8_t type, std::uint8_t& rfMode) override;
    bool beep(std::uint8_t ms) override;
    bool setLed(std::uint8_t n) override;
    bool setLeds(std::int8_t yellow, std::int8_t green) override;
    bool resetRf() override;

private:
    int readerCommand(std::uint8_t command, std::span<const std::uint8_t> data);

    ILXReader& frames_;
};

}  // namespace Dovrel
