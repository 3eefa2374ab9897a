#include "card/block_range.hpp"

namespace {

using namespace Dovrel::iso15693;

constexpr std::uint16_t kMaxBlocks = 256;
constexpr int kMultipleOnly = 0;
constexpr int kMultipleFirst = 2;
// From this mode on, a failed single-block command gives way to one multiple-block command.
constexpr int kMultipleFallback = 3;

bool multipleFirst(int mode)
{
    return mode == kMultipleOnly || mode == kMultipleFirst;
}

// Whether the result of the first strategy is final.
bool settled(int mode, std::uint8_t result)
{
    return result == kOk || result == kRefused || mode == kMultipleOnly;
}

// Whether a failed single-block command gives the range's result.
bool endsAtSingle(int mode, std::uint8_t result)
{
    return result == kRefused || mode < kMultipleFallback;
}

}  // namespace

std::uint8_t readBlockRange(Dovrel::IIso15693Reader& reader, int mode, bool option, std::uint8_t first,
                            std::uint16_t count, Dovrel::IBuffer& out)
{
    if (count < 1 || count > kMaxBlocks)
        return kBadParameter;
    if (multipleFirst(mode)) {
        const std::uint8_t result = reader.readMultipleBlocks(option, first, count, out);
        if (settled(mode, result))
            return result;
    }
    const std::uint32_t start = out.size();
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t result = reader.readSingleBlock(option, static_cast<std::uint8_t>(first + i), out);
        if (result == kOk)
            continue;
        if (endsAtSingle(mode, result))
            return result;
        // The multiple-block read brings the whole range again: the blocks read so far must not stay
        // in front of it.
        out.resize(start);
        return reader.readMultipleBlocks(option, first, count, out);
    }
    return kOk;
}

std::uint8_t writeBlockRange(Dovrel::IIso15693Reader& reader, int mode, std::uint8_t first, std::uint16_t count,
                             const std::uint8_t* data, std::uint32_t length)
{
    if (count < 1 || count > kMaxBlocks)
        return kBadParameter;
    std::uint8_t result = kBadParameter;
    if (multipleFirst(mode)) {
        result = reader.writeMultipleBlocks(first, count, data, length);
        if (settled(mode, result))
            return result;
    }
    if (length % count != 0)
        return result;
    const auto blockSize = static_cast<std::uint8_t>(length / count);
    for (std::uint16_t i = 0; i < count; ++i) {
        result = reader.writeSingleBlock(static_cast<std::uint8_t>(first + i), data + i * blockSize, blockSize);
        if (result == kOk)
            continue;
        if (endsAtSingle(mode, result))
            return result;
        return reader.writeMultipleBlocks(first, count, data, length);
    }
    return kOk;
}
