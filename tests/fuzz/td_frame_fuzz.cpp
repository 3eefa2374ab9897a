// Feeds arbitrary answers to the TD frame check; the first input byte is the
// command of the request the answer must echo.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reader/family/td/td_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Dovrel::td_frame;
    if (size == 0)
        return 0;
    const std::uint8_t command = data[0];
    const std::size_t answerSize = size - 1;
    std::vector<std::uint8_t> frame(kCapacity);
    std::copy_n(data + 1, answerSize < frame.size() ? answerSize : frame.size(), frame.begin());
    const int result = decodeAnswer(frame.data(), static_cast<int>(answerSize), command);
    if (result >= 0 && (frame[kCommandOffset] != command ||
                        static_cast<int>(answerSize) != readLength(frame.data()) + 1 + kOverhead)) {
        std::abort();
    }
    return 0;
}
