// The ISO/IEC 15693-3 commands of a vicinity tag as a family offers them, and the transparent ISO 15693
// frame the ICODE SLI commands are built on. Only the RFID-library family carries ISO 15693; the card
// layer answers for the families that do not.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "codec/buffer.hpp"

namespace Dovrel {

// A UID as it travels: least significant byte first.
using Iso15693Uid = std::array<std::uint8_t, 8>;

// One tag found by an inventory.
struct Iso15693Tag {
    Iso15693Uid uid{};
    std::uint8_t dsfid = 0;
};

// GET SYSTEM INFORMATION after the answer's flags byte: information flags, UID, DSFID, AFI, blocks - 1,
// block size - 1, IC reference.
using Iso15693SystemInfo = std::array<std::uint8_t, 14>;

namespace iso15693 {

// Results of the byte-valued operations besides the tag's own error codes.
inline constexpr std::uint8_t kOk = 0;
inline constexpr std::uint8_t kBadParameter = 2;     // nothing was sent
inline constexpr std::uint8_t kBadAnswer = 0x0F;     // too short, or an error answer without a code
inline constexpr std::uint8_t kNotAvailable = 0xFD;  // the reader cannot switch to ISO 15693 or lacks it
inline constexpr std::uint8_t kRefused = 0xFE;       // the output buffer refused the data
inline constexpr std::uint8_t kNoAnswer = 0xFF;

// Request flags.
inline constexpr std::uint8_t kFlagSubCarrier = 0x01;
inline constexpr std::uint8_t kFlagDataRate = 0x02;
inline constexpr std::uint8_t kFlagInventory = 0x04;
inline constexpr std::uint8_t kFlagSelect = 0x10;
inline constexpr std::uint8_t kFlagAfi = 0x10;  // with the inventory flag
inline constexpr std::uint8_t kFlagAddress = 0x20;
inline constexpr std::uint8_t kFlagOneSlot = 0x20;  // with the inventory flag
inline constexpr std::uint8_t kFlagOption = 0x40;

}  // namespace iso15693

class IIso15693Reader {
public:
    // The flags of every later request: mode 0 non-addressed, 1 addressed to uid, 2 to the selected
    // tag; false for another mode.
    virtual bool setMode(std::uint8_t mode, const Iso15693Uid& uid, bool dataRate, bool subCarrier) = 0;
    // Appends the tags of one inventory (at most limit; limit < 1: all) with the AFI when afi < 256;
    // returns how many. The UIDs come most significant byte first.
    virtual int inventory(std::vector<Iso15693Tag>& records, int limit, int afi, bool nb16Slots) = 0;
    // One INVENTORY request with a mask of maskBits bits (at most 64) of mask, low bits first.
    virtual std::uint8_t inventoryOne(Iso15693Tag& result, int afi, std::uint64_t mask, std::uint8_t maskBits,
                                      bool nb16Slots) = 0;
    virtual std::uint8_t stayQuiet(const Iso15693Uid& uid) = 0;
    // Reads append the answer after its flags byte to out.
    virtual std::uint8_t readSingleBlock(bool option, std::uint8_t block, IBuffer& out) = 0;
    // The length is taken as 8 bits.
    virtual std::uint8_t writeSingleBlock(std::uint8_t block, const std::uint8_t* data, std::uint32_t length) = 0;
    virtual std::uint8_t lockBlock(std::uint8_t block) = 0;
    virtual std::uint8_t readMultipleBlocks(bool option, std::uint8_t first, std::uint16_t count, IBuffer& out) = 0;
    // More than 680 data bytes: kBadParameter.
    virtual std::uint8_t writeMultipleBlocks(std::uint8_t first, std::uint16_t count, const std::uint8_t* data,
                                             std::uint32_t length) = 0;
    virtual std::uint8_t selectTag(const Iso15693Uid& uid) = 0;
    virtual std::uint8_t resetToReady() = 0;
    virtual std::uint8_t writeAfi(std::uint8_t afi) = 0;
    virtual std::uint8_t lockAfi() = 0;
    virtual std::uint8_t writeDsfid(std::uint8_t dsfid) = 0;
    virtual std::uint8_t lockDsfid() = 0;
    virtual std::uint8_t getSystemInfo(Iso15693SystemInfo& out) = 0;
    // The answer after its flags byte replaces out: one security status byte per block.
    virtual std::uint8_t getBlockSecurityStatus(std::uint8_t first, std::uint16_t count, IBuffer& out) = 0;
    virtual ~IIso15693Reader() = default;
};

// The family's ISO 15693 commands with the frame they are built in: custom command sets build their
// requests in frame() with the flags and UID setMode left, and send them the same way.
class IIso15693 : public IIso15693Reader {
public:
    // Requests are built in, and answers come back into, this many bytes of frame().
    static constexpr int kFrameSize = 700;

    virtual std::uint8_t baseFlags() const = 0;
    virtual const Iso15693Uid& storedUid() const = 0;
    virtual std::uint8_t* frame() = 0;
    // Sends `length` bytes of `frame` and puts the answer (at most `capacity` bytes) in its place;
    // returns its length, 0 when none came.
    virtual int transparentTransceive(std::uint8_t* frame, int length, int capacity) = 0;
};

}  // namespace Dovrel
