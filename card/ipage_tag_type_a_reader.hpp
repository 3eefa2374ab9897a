// What the page-tag context needs of a reader: page reads and writes on every reader, and the
// tag-specific commands where the reader's family carries them (false elsewhere).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "card/iiso14443a_reader.hpp"
#include "codec/buffer.hpp"

namespace Dovrel {

using PageTagVersion = std::array<std::uint8_t, 8>;

class IPageTagTypeAReader {
public:
    virtual std::shared_ptr<IIso14443AReader> iso14443A() = 0;
    // `count` pages from `page` into out (4 bytes each); out holds what was read when a READ fails.
    virtual bool readPages(std::uint8_t page, std::uint8_t count, IBuffer& out) = 0;
    // Writes `count` pages from data (4 bytes each) one by one up to the first failure; the bytes written.
    virtual int writePages(std::uint8_t page, std::uint8_t count, const std::uint8_t* data) = 0;
    // `count` pages from `page` in one command; out gets the answer.
    virtual bool fastRead(std::uint8_t page, std::uint8_t count, IBuffer& out) = 0;
    // The PACK goes into pack (first byte in the low half) when the tag answered one.
    virtual bool pwdAuth(std::span<const std::uint8_t, 4> password, std::uint16_t& pack) = 0;
    // True only for an 8-byte answer.
    virtual bool getVersion(PageTagVersion& out) = 0;
    // True only for a 3-byte answer, the counter least significant byte first.
    virtual bool readCounter(std::uint32_t& out) = 0;
    virtual bool readSignature(IBuffer& out) = 0;
    virtual ~IPageTagTypeAReader() = default;
};

}  // namespace Dovrel
