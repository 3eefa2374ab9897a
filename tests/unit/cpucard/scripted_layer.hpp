// An ISO 14443-A layer for the CPU-card transport: every frame is recorded, GET CHALLENGE answers a fixed
// challenge, and the other frames go to the emulator's CPU card, or get the next scripted answer when
// one is queued.
#pragma once

#include <deque>
#include <vector>

#include "card/iiso14443a_reader.hpp"
#include "sim/cpucard/cpu_card.hpp"

namespace cpu_transport_test {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kChallenge{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

class ScriptedLayer : public Dovrel::IIso14443AReader {
public:
    int findCards(std::vector<Iso14443ACard>&, int) override { return 0; }
    bool select(const std::uint8_t*, int, bool, Dovrel::IBuffer& ats) override
    {
        card.reset();
        const std::uint8_t answer[] = {0x05, 0x78, 0x80, 0x70, 0x02};
        return present && ats.assign(answer, sizeof answer);
    }
    bool activate(Iso14443ACard&, bool, Dovrel::IBuffer&) override { return false; }
    bool transmit(const std::uint8_t* frame, std::uint16_t len, Dovrel::IBuffer& response) override
    {
        frames.emplace_back(frame, frame + len);
        if (!present)
            return false;
        Bytes answer;
        if (len >= 2 && frame[0] == 0x00 && frame[1] == 0x84 && fixedChallenge) {
            answer.assign(kChallenge.begin(), kChallenge.begin() + frame[4]);
            answer.insert(answer.end(), {0x90, 0x00});
        } else if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        } else {
            answer = card.apdu({frame, len});
        }
        return response.assign(answer.data(), static_cast<std::uint32_t>(answer.size()));
    }
    void deselect() override {}

    // The frames sent that were not GET CHALLENGE.
    std::vector<Bytes> commands() const
    {
        std::vector<Bytes> out;
        for (const auto& f : frames)
            if (!(f.size() >= 2 && f[0] == 0x00 && f[1] == 0x84))
                out.push_back(f);
        return out;
    }

    sim::cpu::CpuCard card;
    bool present = true;
    bool fixedChallenge = true;
    std::deque<Bytes> script;
    std::vector<Bytes> frames;
};

}  // namespace cpu_transport_test
