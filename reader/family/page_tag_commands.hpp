// The page-tag steps of one reader family, bound to its driver: the 16-byte READ and the one-page WRITE
// that every family carries, and the tag-specific commands (version, fast read, counter, password,
// signature) of the families that have them; the others answer false without touching the device.
// Answers come back as the reader gave them: the card layer checks their lengths.
#pragma once

#include <cstdint>
#include <span>

#include "codec/buffer.hpp"

namespace Dovrel {

inline constexpr std::size_t kPageSize = 4;
inline constexpr std::size_t kPageReadSize = 16;

class IPageTagCommands {
public:
    // Four pages from `page`; true only when the tag answered exactly 16 bytes.
    virtual bool readPages(std::uint8_t page, std::span<std::uint8_t, kPageReadSize> out) = 0;
    virtual bool writePage(std::uint8_t page, std::span<const std::uint8_t, kPageSize> data) = 0;
    virtual bool getVersion(IBuffer& out) = 0;
    // Pages first..last in one command.
    virtual bool fastRead(std::uint8_t first, std::uint8_t last, IBuffer& out) = 0;
    virtual bool readCounter(IBuffer& out) = 0;
    // The tag's PACK, as it answered, goes into pack.
    virtual bool passwordAuthentication(std::span<const std::uint8_t, 4> password, IBuffer& pack) = 0;
    virtual bool readSignature(IBuffer& out) = 0;

protected:
    ~IPageTagCommands() = default;
};

}  // namespace Dovrel
