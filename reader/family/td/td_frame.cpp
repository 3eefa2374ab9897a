/*
 * Requests are framed and answers checked in place in the caller's buffer. The length field is
 * shared state: the caller sets it before encoding, and decoding rewrites it for the caller to
 * read.
 */
#include "reader/family/td/td_frame.hpp"

namespace Dovrel::td_frame {

namespace {

constexpr std::uint8_t kHeader = 0xAA;
constexpr std::uint8_t kRequestMark = 0x66;
constexpr std::uint8_t kAnswerMark = 0x55;
constexpr int kAddressOffset = 2;

std::uint8_t checksum(const std::uint8_t* frame, int checksumOffset)
{
    std::uint8_t sum = 0;
    // The sum starts after the two header bytes and wraps at 256. A request for command 0x16 at
    // address 0 without data is AA 66 00 00 00 00 16 16.
    for (int i = kAddressOffset; i < checksumOffset; ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum;
}

}  // namespace

std::uint16_t readLength(const std::uint8_t* frame)
{
    return static_cast<std::uint16_t>((frame[kLengthOffset] << 8) | frame[kLengthOffset + 1]);
}

void writeLength(std::uint8_t* frame, std::uint16_t length)
{
    frame[kLengthOffset] = static_cast<std::uint8_t>(length >> 8);
    frame[kLengthOffset + 1] = static_cast<std::uint8_t>(length);
}

int encodeRequest(std::uint8_t* frame, std::uint8_t address)
{
    const int checksumOffset = kDataOffset + readLength(frame);
    frame[0] = kHeader;
    frame[1] = kRequestMark;
    frame[kAddressOffset] = address;
    frame[3] = 0x00;
    frame[checksumOffset] = checksum(frame, checksumOffset);
    return checksumOffset + 1;
}

int decodeAnswer(std::uint8_t* frame, int received, std::uint8_t command)
{
    if (received < kMinAnswer || received > kCapacity)
        return -1;
    const int length = readLength(frame);
    // An answer's length counts its status byte. A zero would make the checksum pass for the
    // status and wrap the length written below to 0xFFFF.
    if (frame[0] != kHeader || frame[1] != kAnswerMark || frame[3] != 0x00 || length == 0 ||
        received != length + kOverhead || frame[kCommandOffset] != command) {
        return -2;
    }
    const int checksumOffset = received - 1;
    if (frame[checksumOffset] != checksum(frame, checksumOffset))
        return -3;
    // This has to follow the checksum, which covers the length bytes. An answer of 11 bytes has
    // length 3, leaving 2 data bytes after the status.
    writeLength(frame, static_cast<std::uint16_t>(length - 1));
    return frame[kStatusOffset];
}

}  // namespace Dovrel::td_frame
