// The LX frame protocol (AA request / 55 answer, 16-bit length, five-byte prefix, two-byte check
// value) as the LX HID reader answers it.
#pragma once

#include <array>
#include <cstdint>

#include "sim/readers/front_end.hpp"

namespace sim {

namespace lx {
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kNoCard = 0x01;
constexpr std::uint8_t kUnknownCommand = 0x02;
constexpr std::uint8_t kBadParameter = 0x03;  // wrong class, data length or value
constexpr std::uint8_t kCheckError = 0x04;

constexpr std::uint8_t kReaderClass = 0x80;
constexpr std::uint8_t kTypeAClass = 0x10;
constexpr std::uint8_t kIso14443_4Class = 0x14;
constexpr std::uint8_t kMifareClass = 0x13;

// The check value over the bytes before it: XOR, then XOR plus the 8-bit sum, each mixed with the
// two firmware tables.
std::array<std::uint8_t, 2> checkValue(std::span<const std::uint8_t> bytes);
}  // namespace lx

class LxReader : public FrontEnd {
public:
    explicit LxReader(std::shared_ptr<Field> field) :
        FrontEnd(std::move(field))
    {
    }

    // The RF protocol last set with 0xBD: 0 ISO 14443-A, 1 ISO 14443-B, 2 ISO 15693.
    std::uint8_t rfProtocol() const { return rfProtocol_; }

protected:
    std::size_t frameSize(std::span<const std::uint8_t> head) const override;
    void handleFrame(std::span<const std::uint8_t> frame) override;
    void buildAnswer(Bytes& out, std::uint8_t command, std::uint8_t status,
                     std::span<const std::uint8_t> data) const override;

private:
    void handleReaderCommand(std::uint8_t command, std::span<const std::uint8_t> data);
    void handleTypeA(std::uint8_t command, std::span<const std::uint8_t> data);
    void handleIso14443_4(std::uint8_t command, std::span<const std::uint8_t> data);
    // Mifare authentication, block read and write (also the page tags' READ and WRITE) on `block`.
    void handleMifare(std::uint8_t command, std::uint8_t block, std::span<const std::uint8_t> data);
    // Answers a level's anticollision with its four bytes.
    void answerLevel(std::uint8_t command, int level);

    std::uint8_t rfProtocol_ = 0;
};

}  // namespace sim
