// The PV frame protocol (FE 02, one-byte length, CRC-16/CCITT-FALSE) as the PV HID reader and the
// KS serial reader answer it. The KS reader also takes the line-speed command and keeps its speed.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/readers/front_end.hpp"

namespace sim {

namespace pv {
constexpr std::uint8_t kOk = 0x10;
constexpr std::uint8_t kNoCard = 0x11;  // no card answered
constexpr std::uint8_t kUnknownCommand = 0x12;
constexpr std::uint8_t kBadParameter = 0x13;  // wrong data length or value
constexpr std::uint8_t kCheckError = 0x14;    // the request's CRC was wrong

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);
}  // namespace pv

class PvReader : public FrontEnd {
public:
    enum class Model { pvHid, ks };

    PvReader(std::shared_ptr<Field> field, Model model, unsigned ksLineSpeed = 9600);

    unsigned lineSpeed() const override { return model_ == Model::ks ? lineSpeed_ : 0; }
    void setLineSpeed(unsigned baud) { lineSpeed_ = baud; }

protected:
    std::size_t frameSize(std::span<const std::uint8_t> head) const override;
    void handleFrame(std::span<const std::uint8_t> frame) override;
    void buildAnswer(Bytes& out, std::uint8_t command, std::uint8_t status,
                     std::span<const std::uint8_t> data) const override;

private:
    void handleCommand(std::uint8_t command, std::span<const std::uint8_t> data);
    // Mifare authentication, block read and block write (also the page tags' READ and WRITE).
    void handleMifare(std::uint8_t command, std::span<const std::uint8_t> data);

    Model model_;
    unsigned lineSpeed_;
    std::optional<LevelBytes> firstLevel_;  // from the last anticollision, for the select that follows
};

}  // namespace sim
