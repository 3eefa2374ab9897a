// Feeds arbitrary answers to the PV frame check. The buffer is exactly the
// frame capacity, so any read or write past it is caught by the sanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "reader/family/pv/pv_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Dovrel::pv_frame;
    auto frame = std::make_unique<std::uint8_t[]>(kCapacity);
    const std::size_t copied = size < static_cast<std::size_t>(kCapacity) ? size : kCapacity;
    std::copy_n(data, copied, frame.get());
    const int result = decodeAnswer(frame.get(), static_cast<int>(size));
    // An accepted answer is exactly as long as its length byte says.
    if (result == 0 && static_cast<int>(size) != frame[kLengthOffset] + kOverhead)
        std::abort();
    return 0;
}
