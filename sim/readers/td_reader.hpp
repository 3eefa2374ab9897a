// The TD frame protocol (AA 66 request / AA 55 answer, address, 16-bit length, additive checksum) as
// the TD reader answers it, behind its CH9326 bridge or on a serial line at 115200 baud.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/readers/front_end.hpp"

namespace sim {

namespace td {
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kNoCard = 0x01;
constexpr std::uint8_t kUnknownCommand = 0x02;
constexpr std::uint8_t kBadParameter = 0x03;
constexpr std::uint8_t kCheckError = 0x04;
constexpr unsigned kLineSpeed = 115200;

// The 8-bit sum of the bytes.
std::uint8_t checksum(std::span<const std::uint8_t> bytes);
}  // namespace td

class TdReader : public FrontEnd {
public:
    explicit TdReader(std::shared_ptr<Field> field) :
        FrontEnd(std::move(field))
    {
    }

    unsigned lineSpeed() const override { return td::kLineSpeed; }
    // The RF protocol letter last set with 0x3A: 'A', 'B' or '1' (ISO 15693).
    char rfProtocol() const { return rfProtocol_; }

protected:
    std::size_t frameSize(std::span<const std::uint8_t> head) const override;
    void handleFrame(std::span<const std::uint8_t> frame) override;
    void buildAnswer(Bytes& out, std::uint8_t command, std::uint8_t status,
                     std::span<const std::uint8_t> data) const override;

private:
    void handleCommand(std::uint8_t command, std::span<const std::uint8_t> data);
    // The ISO 14443-A commands; false when the command is not one of them.
    bool handleTypeA(std::uint8_t command, std::span<const std::uint8_t> data);
    // Mifare authentication, block read and write, and the NTAG commands; false for a command that is
    // not one of them or data of the wrong size.
    bool handleMemoryCard(std::uint8_t command, std::span<const std::uint8_t> data);

    char rfProtocol_ = 'A';
    std::optional<TypeAInitiator::Selected> selected_;  // from 0x47, for the 0x48 that follows
};

}  // namespace sim
