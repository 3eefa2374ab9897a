// ISO 15693 through the RFID library: the library's inventory, and every other ISO 15693 command as a
// request frame of our own through its transparent transceive. setMode decides the flags and the UID of
// the requests that follow.
#pragma once

#include <array>
#include <cstdint>

#include "reader/family/iso15693_commands.hpp"
#include "reader/transport/rfid_device.hpp"

namespace Dovrel {

class AEIso15693 final : public IIso15693 {
public:
    explicit AEIso15693(const RfidDevice& device) :
        device_(device)
    {
    }

    bool setMode(std::uint8_t mode, const Iso15693Uid& uid, bool dataRate, bool subCarrier) override;
    int inventory(std::vector<Iso15693Tag>& records, int limit, int afi, bool nb16Slots) override;
    std::uint8_t inventoryOne(Iso15693Tag& result, int afi, std::uint64_t mask, std::uint8_t maskBits,
                              bool nb16Slots) override;
    std::uint8_t stayQuiet(const Iso15693Uid& uid) override;
    std::uint8_t readSingleBlock(bool option, std::uint8_t block, IBuffer& out) override;
    std::uint8_t writeSingleBlock(std::uint8_t block, const std::uint8_t* data, std::uint32_t length) override;
    std::uint8_t lockBlock(std::uint8_t block) override;
    std::uint8_t readMultipleBlocks(bool option, std::uint8_t first, std::uint16_t count, IBuffer& out) override;
    std::uint8_t writeMultipleBlocks(std::uint8_t first, std::uint16_t count, const std::uint8_t* data,
                                     std::uint32_t length) override;
    std::uint8_t selectTag(const Iso15693Uid& uid) override;
    std::uint8_t resetToReady() override;
    std::uint8_t writeAfi(std::uint8_t afi) override;
    std::uint8_t lockAfi() override;
    std::uint8_t writeDsfid(std::uint8_t dsfid) override;
    std::uint8_t lockDsfid() override;
    std::uint8_t getSystemInfo(Iso15693SystemInfo& out) override;
    std::uint8_t getBlockSecurityStatus(std::uint8_t first, std::uint16_t count, IBuffer& out) override;

    std::uint8_t baseFlags() const override { return baseFlags_; }
    const Iso15693Uid& storedUid() const override { return storedUid_; }
    std::uint8_t* frame() override { return frame_.data(); }
    int transparentTransceive(std::uint8_t* frame, int length, int capacity) override;

private:
    // Sends a request of the mode's flags without parameters or with one byte; the result of its answer.
    std::uint8_t plain(std::uint8_t command);
    std::uint8_t withByte(std::uint8_t command, std::uint8_t parameter);
    // The answer to a request built in frame_; its result when error-free answers need minLength bytes.
    std::uint8_t send(int length, int minLength = 1);
    std::uint8_t flagsWithOption(bool option) const;
    // Copies the answer after its flags byte into out (appended or assigned) once send gave kOk.
    std::uint8_t takeAnswer(std::uint8_t result, IBuffer& out, bool append);

    const RfidDevice& device_;
    std::uint8_t baseFlags_ = iso15693::kFlagDataRate;
    Iso15693Uid storedUid_{};
    // The length of the last answer in frame_.
    int answerLength_ = 0;
    std::array<std::uint8_t, kFrameSize> frame_{};
};

}  // namespace Dovrel
