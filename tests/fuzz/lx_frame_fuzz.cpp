// Feeds arbitrary answers to the LX frame check.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reader/family/lx/lx_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Dovrel::lx_frame;
    std::vector<std::uint8_t> frame(kBufferSize);
    std::copy_n(data, size < frame.size() ? size : frame.size(), frame.begin());
    const int result = decodeAnswer(frame.data(), static_cast<int>(size));
    // The payload of an accepted answer lies inside what was received.
    if (result >= 0 && kPayloadOffset + readLength(frame.data()) + 2 != static_cast<int>(size))
        std::abort();
    return 0;
}
