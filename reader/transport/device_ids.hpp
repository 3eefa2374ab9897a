// USB identities of the readers and bridges the system opens.
#pragma once

#include <cstdint>

namespace Dovrel {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

inline constexpr UsbId kLxReaderId{0x10C4, 0x0210};
inline constexpr UsbId kCh9326BridgeId{0x1A86, 0xE010};
inline constexpr UsbId kPvReaderId{0x0483, 0x5751};
inline constexpr UsbId kCh340BridgeId{0x1A86, 0x7523};

}  // namespace Dovrel
