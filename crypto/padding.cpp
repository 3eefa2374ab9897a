/*
 * Adds block padding and works out how much of a decrypted buffer remains without it. pad appends
 * to the buffer itself, while unpaddedLength only reads and returns a length, leaving the cut to
 * the caller. Both switch on the same padding type and treat block sizes below 2 as needing no
 * padding.
 */
#include "crypto/padding.hpp"

#include <mutex>
#include <random>

namespace Dovrel {

namespace {

// One generator per process for the random bytes of ISO 10126; the mutex keeps concurrent users
// (UDP slots and card tasks run on several threads) from racing on its state.
std::uint8_t randomByte()
{
    struct Source {
        std::mutex lock;
        std::mt19937 engine{std::random_device{}()};
        std::uniform_int_distribution<int> byte{0, 255};
    };
    // Construction of a local static is thread-safe, so only the draw itself needs the lock.
    static Source source;
    std::lock_guard<std::mutex> guard(source.lock);
    return static_cast<std::uint8_t>(source.byte(source.engine));
}

bool appendRandom(IBuffer& data, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!data.append(randomByte()))
            return false;
    }
    return true;
}

// Zero padding cannot be told from zeros that end the data, and both are removed: 11 bytes, 2
// zeros of data and 3 of padding give 11. All-zero data or more than a block of zeros gives 0.
std::uint32_t trailingZeroStrip(const IBuffer& data, std::uint32_t blockSize)
{
    const std::uint32_t size = data.size();
    std::uint32_t end = size;
    while (end > 0 && data.at(end - 1) == 0)
        --end;
    if (end == 0 || size - end > blockSize)
        return 0;
    return end;
}

std::uint32_t markerStrip(const IBuffer& data, std::uint32_t blockSize)
{
    const std::uint32_t size = data.size();
    // One byte more than a block is searched at most, and never beyond the start of the data. With
    // 8-byte blocks, 13 bytes plus 0x80 and two zeros match at back = 3 and give 13.
    const std::uint32_t scan = size < blockSize + 1 ? size : blockSize + 1;
    for (std::uint32_t back = 1; back <= scan; ++back) {
        if (data.at(size - back) == 0x80)
            return size - back;
    }
    return 0;
}

}  // namespace

bool pad(PaddingType type, int blockSize, IBuffer& data)
{
    if (data.empty())
        return false;
    if (blockSize < 2)
        return true;
    const auto block = static_cast<std::uint32_t>(blockSize);
    const std::uint32_t remainder = data.size() % block;
    // Ranges from 1 to the block size: with 8-byte blocks, 13 bytes get 3 and 16 bytes get 8.
    const std::uint32_t count = block - remainder;
    const auto countByte = static_cast<std::uint8_t>(count);
    switch (type) {
        case PaddingType::None:
            return remainder == 0;
        case PaddingType::Pkcs7:
            return data.append(countByte, count);
        case PaddingType::Zeros:
            return data.append(std::uint8_t{0}, count);
        case PaddingType::AnsiX923:
            return data.append(std::uint8_t{0}, count - 1) && data.append(countByte);
        case PaddingType::Iso10126:
            return appendRandom(data, count - 1) && data.append(countByte);
        case PaddingType::Iso9797M2:
            return data.append(std::uint8_t{0x80}) && data.append(std::uint8_t{0}, count - 1);
    }
    // Reached only by a number outside the enum.
    return false;
}

std::uint32_t unpaddedLength(PaddingType type, int blockSize, const IBuffer& data)
{
    const std::uint32_t size = data.size();
    if (size == 0 || blockSize < 2)
        return size;
    const auto block = static_cast<std::uint32_t>(blockSize);
    switch (type) {
        case PaddingType::None:
            return size;
        case PaddingType::Pkcs7:
        case PaddingType::AnsiX923:
        case PaddingType::Iso10126: {
            const std::uint32_t count = data.at(size - 1);
            // The size test keeps the subtraction from wrapping. With 8-byte blocks, 16 bytes
            // ending in 3 give 13, while an ending of 0 or 9 gives 0.
            return count >= 1 && count <= block && count <= size ? size - count : 0;
        }
        case PaddingType::Zeros:
            return trailingZeroStrip(data, block);
        case PaddingType::Iso9797M2:
            return markerStrip(data, block);
    }
    return 0;
}

}  // namespace Dovrel
