// hexToBuf on any text with any options: no fault, the limits hold (an empty text reads as no bytes
// whatever the limits), a failure leaves nothing, and what it read is written back by bufToHex into
// text that reads as the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/buffer.hpp"
#include "codec/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    const bool allow0x = flags & 1;
    const bool digitsOnly = flags & 2;
    const char padNibble = (flags & 4) ? "0F"[(flags >> 3) & 1] : 0;
    const std::uint32_t limit = data[1] & 0x1F;
    const std::uint32_t exactLen = (flags & 0x20) ? limit : 0;
    const std::uint32_t maxLen = (flags & 0x40) ? limit : 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    Dovrel::StdBuf out;
    const bool ok = Dovrel::hexToBuf(text, out, allow0x, digitsOnly, padNibble, exactLen, maxLen);
    if (!ok) {
        if (out.size() != 0)
            __builtin_trap();
        return 0;
    }
    if (text.empty() ? out.size() != 0
                     : (exactLen != 0 && out.size() != exactLen) || (maxLen != 0 && out.size() > maxLen))
        __builtin_trap();
    std::string written;
    Dovrel::bufToHex(out.data(), out.size(), written, true);
    Dovrel::StdBuf again;
    if (written.size() != 2 * out.size() || !Dovrel::hexToBuf(written, again) || again.size() != out.size() ||
        std::string_view(reinterpret_cast<const char*>(again.data()), again.size()) !=
            std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))
        __builtin_trap();
    return 0;
}
