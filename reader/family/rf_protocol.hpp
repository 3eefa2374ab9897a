// The RF protocol bits a reader switches between (rfType of the device commands, rfMode of the reader).
#pragma once

#include <cstdint>

namespace Dovrel {

enum RfProtocol : std::uint8_t {
    kRfIso14443A = 1,
    kRfIso14443B = 2,
    kRfIso15693 = 4,
};

}  // namespace Dovrel
