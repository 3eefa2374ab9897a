// ISO 15693 frames for the tests: the CRC written again from ISO/IEC 13239, and a runner for
// request/answer scripts given as hex without their CRC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sim/field/bytes.hpp"
#include "sim/field/vicinity_card.hpp"

namespace simtest {

// Bit by bit, most significant bit first, on the unreflected polynomial; then bit-reversed and
// complemented: the same CRC as the tags compute the other way round.
inline std::uint16_t crc15693(const sim::Bytes& bytes)
{
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool in = (byte >> bit) & 1;
            const bool top = reg & 0x8000;
            reg = static_cast<std::uint16_t>(reg << 1);
            if (in != top)
                reg ^= 0x1021;
        }
    }
    std::uint16_t reflected = 0;
    for (int bit = 0; bit < 16; ++bit)
        reflected |= ((reg >> bit) & 1) << (15 - bit);
    return static_cast<std::uint16_t>(~reflected);
}

inline sim::Bytes hex(const std::string& text)
{
    return sim::parseHex(text).value();
}

inline sim::Bytes withCrc(sim::Bytes frame)
{
    const std::uint16_t crc = crc15693(frame);
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// The answer without its CRC (which must be right), or nullopt for silence.
inline std::optional<sim::Bytes> ask(sim::VicinityCard& tag, const std::string& request)
{
    auto answer = tag.onRequest(withCrc(hex(request)));
    if (!answer)
        return std::nullopt;
    EXPECT_GE(answer->size(), 3u);
    sim::Bytes body(answer->begin(), answer->end() - 2);
    EXPECT_EQ(withCrc(body), *answer) << "answer CRC";
    return body;
}

inline std::string hexOf(const std::optional<sim::Bytes>& bytes)
{
    if (!bytes)
        return "-";
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : *bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct Step {
    const char* request;  // hex without CRC; "power" switches the field off and on
    const char* answer;   // hex without CRC; "-" for silence
};

inline void play(sim::VicinityCard& tag, std::initializer_list<Step> steps)
{
    int n = 0;
    for (const auto& step : steps) {
        ++n;
        if (std::string(step.request) == "power") {
            tag.powerOff(false);
            continue;
        }
        std::string expected = step.answer;
        std::erase(expected, ' ');
        EXPECT_EQ(hexOf(ask(tag, step.request)), expected) << "step " << n << ": " << step.request;
    }
}

}  // namespace simtest
