// Answers of the three frame families built from the wire rules, written
// independently of the reader's frame code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "reader/family/lx/lx_check_tables.hpp"

namespace frame_builders {

using Bytes = std::vector<std::uint8_t>;

// A received frame at the start of a family's full-size answer buffer.
inline Bytes frameBuffer(const Bytes& frame, std::size_t capacity)
{
    Bytes buffer(capacity);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    return buffer;
}

inline std::uint16_t bitwiseCrc16(const std::uint8_t* bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

inline Bytes withHead(std::initializer_list<std::uint8_t> head, const Bytes& body)
{
    Bytes frame;
    frame.reserve(head.size() + body.size() + 2);
    for (std::uint8_t byte : head)
        frame.push_back(byte);
    for (std::uint8_t byte : body)
        frame.push_back(byte);
    return frame;
}

// A copy with one byte changed; index counts from the end when negative.
inline Bytes corrupted(Bytes frame, long index, std::uint8_t mask)
{
    const long at = index < 0 ? static_cast<long>(frame.size()) + index : index;
    if (at >= 0 && at < static_cast<long>(frame.size()))
        frame[static_cast<std::size_t>(at)] ^= mask;
    return frame;
}

inline Bytes pvAnswer(std::uint8_t status, const Bytes& data = {})
{
    Bytes frame = withHead({0xFE, 0x02, static_cast<std::uint8_t>(data.size() + 1), status}, data);
    const std::uint16_t crc = bitwiseCrc16(frame.data() + 2, frame.size() - 2);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    return frame;
}

// N counts the status byte and the data.
inline Bytes tdAnswer(std::uint8_t command, std::uint8_t status, const Bytes& data = {})
{
    const std::size_t n = data.size() + 1;
    Bytes frame = withHead(
        {0xAA, 0x55, 0x00, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), command, status},
        data);
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < frame.size(); ++i)
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    return frame;
}

inline void appendLxCheck(Bytes& frame)
{
    std::uint8_t x = 0;
    std::uint8_t sum = 0;
    for (std::uint8_t byte : frame) {
        x ^= byte;
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    x = static_cast<std::uint8_t>(x + Dovrel::kLxCheckTableA[x & 15] + Dovrel::kLxCheckTableB[x & 15]);
    std::uint8_t y = static_cast<std::uint8_t>(x + sum);
    y = static_cast<std::uint8_t>(y + Dovrel::kLxCheckTableA[y & 15] + Dovrel::kLxCheckTableB[y & 15]);
    frame.push_back(x);
    frame.push_back(y);
}

// The payload is everything from offset 4 up to the check value.
inline Bytes lxAnswer(std::uint8_t status, const Bytes& payload = {})
{
    Bytes frame = withHead(
        {0x55, status, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())},
        payload);
    appendLxCheck(frame);
    return frame;
}

}  // namespace frame_builders
