/*
 * Builds the data fields of the file-creation, erase and key-writing commands and sends each as
 * one APDU. Sizes and file ids go high byte first. Flags for enciphering and MAC are folded into
 * the top two bits of the file or key type, while protectionBytes encodes which keys protect a
 * file. Only writeKey can pass a key record on to the reader for securing the command itself.
 */
#include "cpucard/cos_fm2.hpp"

#include <array>

#include "cpucard/apdu_build.hpp"

namespace Dovrel {

namespace {

using cos_err::SW;

constexpr std::uint8_t kFmClass = 0x80;
constexpr std::uint8_t kCreate = 0xE0;
constexpr std::uint8_t kPinType = 0x3A;
constexpr std::uint32_t kMaxAid = 16;

std::uint8_t high(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t low(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value);
}

// Key ids are stored inverted in four bits: 2 becomes D.
std::uint8_t complementNibble(unsigned value)
{
    return static_cast<std::uint8_t>(~value & 0x0F);
}

// Ids 4 to 7 are the ones that force the two-byte form in protectionBytes.
bool packsInTwoBits(std::uint8_t id)
{
    return id <= 3 || id >= 8;
}

}  // namespace

SW CosFm2::eraseDf()
{
    return sendCommand(*reader_, {kFmClass, 0x0E, 0x00, 0x00}, nullptr, 0);
}

SW CosFm2::createDf(const std::uint8_t* aid, std::uint32_t aidLength, std::uint16_t fid, std::uint16_t size,
                    std::uint8_t create, std::uint8_t erase, std::uint8_t sfi)
{
    if (aidLength > kMaxAid)
        return cos_err::ParameterError;
    // Eight fixed bytes, then the name. The limit on aidLength keeps the copy inside the array,
    // and only the bytes in use are sent: a 5-byte name gives 13.
    std::array<std::uint8_t, 8 + kMaxAid> data{0x38, high(size), low(size), create, erase, sfi, 0xFF, 0xFF};
    std::copy_n(aid, aidLength, data.begin() + 8);
    return sendCommand(*reader_, {kFmClass, kCreate, high(fid), low(fid)}, data.data(), 8 + aidLength);
}

void CosFm2::protectionBytes(const EfProtection& protection, std::uint8_t& p10, std::uint8_t& p11)
{
    const std::uint8_t readKey = protection.readKey & 0x0F;
    const std::uint8_t writeKey = protection.writeKey & 0x0F;
    // Without a MAC on reads only the write key is recorded: key 2 gives FF FD.
    if (!protection.macRead) {
        p10 = 0xFF;
        p11 = static_cast<std::uint8_t>(0xF0 | complementNibble(writeKey));
    } else if (packsInTwoBits(readKey) && packsInTwoBits(writeKey)) {
        // Both keys share one nibble, read key in the upper two bits: read 1 and write 2 make 6,
        // inverted 9, so the bytes are FF 79.
        p10 = 0xFF;
        p11 = static_cast<std::uint8_t>(0x70 | complementNibble(((readKey & 3u) << 2) | (writeKey & 3u)));
    } else {
        // One byte per key: read 5 and write 2 give 7A FD.
        p10 = static_cast<std::uint8_t>(0x70 | complementNibble(readKey));
        p11 = static_cast<std::uint8_t>(0xF0 | complementNibble(writeKey));
    }
}

SW CosFm2::createEf(std::uint8_t type, std::uint16_t fid, std::uint16_t size, std::uint8_t read, std::uint8_t write,
                    const EfProtection& protection)
{
    std::uint8_t fileType = type;
    if (protection.macWrite)
        fileType |= 0x80;
    if (protection.enc)
        fileType |= 0x40;
    std::uint8_t p10 = 0;
    std::uint8_t p11 = 0;
    protectionBytes(protection, p10, p11);
    const std::uint8_t data[] = {fileType, high(size), low(size), read, write, p10, p11};
    return sendCommand(*reader_, {kFmClass, kCreate, high(fid), low(fid)}, data, sizeof data);
}

SW CosFm2::createPurse(std::uint8_t type, std::uint8_t use, std::uint8_t sfi)
{
    if (sfi >= 32)
        return cos_err::ParameterError;
    const std::uint8_t data[] = {0x2F, 0x02, 0x08, use, 0x00, 0xFF, sfi};
    // P1 and P2 carry 00 and the purse type where the other CREATE commands carry the file id.
    return sendCommand(*reader_, {kFmClass, kCreate, 0x00, type}, data, sizeof data);
}

SW CosFm2::writeKey(const KeyFields& fields, const cos_7816::_KeyData& value, const cos_7816::_KeyData* safe)
{
    const bool pinForm = value.alg == cos_7816::key_alg::Digits;
    // The form decides the rule: digits need type 3A and 2 to 6 bytes, while a binary value has to
    // fit kMaxKey. Both limits also keep the copy below inside its array.
    if (pinForm ? fields.type != kPinType || value.length < 2 || value.length > 6
                : value.alg != cos_7816::key_alg::Binary || value.length > cos_7816::_KeyData::kMaxKey) {
        return cos_err::ParameterError;
    }
    std::uint8_t keyType = fields.type;
    // Type 3A becomes 7A with enc, BA with mac and FA with both.
    if (fields.enc)
        keyType |= 0x40;
    if (fields.mac)
        keyType |= 0x80;
    std::array<std::uint8_t, 5 + cos_7816::_KeyData::kMaxKey> data{keyType, fields.use, fields.change, fields.post,
                                                                   fields.tries};
    std::copy_n(value.key.begin(), value.length, data.begin() + 5);
    return sendCommand(*reader_, {kFmClass, 0xD4, fields.oldType, fields.id}, data.data(), 5u + value.length, safe);
}

}  // namespace Dovrel
