// ISO 15693 on whatever reader is attached: every operation switches the reader to ISO 15693 and runs on
// its family's ISO 15693 commands; a reader that cannot switch, or whose family has none, is refused.
#pragma once

#include <memory>
#include <vector>

#include "reader/driver/rf_reader.hpp"
#include "reader/family/iso15693_commands.hpp"

class RfIso15693 : public Dovrel::IIso15693Reader {
public:
    explicit RfIso15693(std::shared_ptr<RfReader> reader);
    RfIso15693(const RfIso15693&) = delete;
    RfIso15693& operator=(const RfIso15693&) = delete;

    // False on a family without ISO 15693; it does not switch the reader.
    bool setMode(std::uint8_t mode, const Dovrel::Iso15693Uid& uid, bool dataRate, bool subCarrier) override;
    // -1 when the reader cannot switch to ISO 15693, -2 when its family has none.
    int inventory(std::vector<Dovrel::Iso15693Tag>& records, int limit, int afi, bool nb16Slots) override;
    // The byte-valued operations answer kNotAvailable (0xFD) where the reader cannot run them.
    std::uint8_t inventoryOne(Dovrel::Iso15693Tag& result, int afi, std::uint64_t mask, std::uint8_t maskBits,
                              bool nb16Slots) override;
    std::uint8_t stayQuiet(const Dovrel::Iso15693Uid& uid) override;
    std::uint8_t readSingleBlock(bool option, std::uint8_t block, Dovrel::IBuffer& out) override;
    std::uint8_t writeSingleBlock(std::uint8_t block, const std::uint8_t* data, std::uint32_t length) override;
    std::uint8_t lockBlock(std::uint8_t block) override;
    std::uint8_t readMultipleBlocks(bool option, std::uint8_t first, std::uint16_t count,
                                    Dovrel::IBuffer& out) override;
    std::uint8_t writeMultipleBlocks(std::uint8_t first, std::uint16_t count, const std::uint8_t* data,
                                     std::uint32_t length) override;
    std::uint8_t selectTag(const Dovrel::Iso15693Uid& uid) override;
    std::uint8_t resetToReady() override;
    std::uint8_t writeAfi(std::uint8_t afi) override;
    std::uint8_t lockAfi() override;
    std::uint8_t writeDsfid(std::uint8_t dsfid) override;
    std::uint8_t lockDsfid() override;
    std::uint8_t getSystemInfo(Dovrel::Iso15693SystemInfo& out) override;
    std::uint8_t getBlockSecurityStatus(std::uint8_t first, std::uint16_t count, Dovrel::IBuffer& out) override;

    // The reader switched to ISO 15693, and its family's commands with their frame; null when the switch
    // fails or the family has none.
    Dovrel::IIso15693* prepare();

private:
    // The family's ISO 15693 commands, without switching; null when it has none.
    Dovrel::IIso15693* commands() const;
    template <class Operation>
    std::uint8_t forward(Operation operation);

    std::shared_ptr<RfReader> reader_;
};
