// The ICODE SLI commands on whatever reader is attached: each switches the reader to ISO 15693 through
// the slot's ISO 15693 layer and runs on its family's ISO 15693 frame; a reader that cannot is refused
// with kNotAvailable (0xFD).
#pragma once

#include <memory>

#include "card/iicode_sli_reader.hpp"
#include "card/rf_iso15693.hpp"

class RfIcodeSli : public Dovrel::IIcodeSliReader {
public:
    explicit RfIcodeSli(std::shared_ptr<RfIso15693> iso15693) :
        iso15693_(std::move(iso15693))
    {
    }

    std::uint8_t setEas() override;
    std::uint8_t resetEas() override;
    std::uint8_t lockEas() override;
    std::uint8_t easAlarm(Dovrel::IBuffer& out) override;
    std::uint8_t protectEasAfi(std::uint8_t type) override;
    std::uint8_t setPassword(const Dovrel::SliPassword& password, std::uint8_t id) override;
    std::uint8_t writePassword(const Dovrel::SliPassword& password, std::uint8_t id) override;
    std::uint8_t lockPassword(std::uint8_t id) override;
    std::uint8_t commandB9(const Dovrel::SliPassword& password) override;
    std::uint8_t commandBC(const Dovrel::Iso15693Uid& uid) override;
    std::uint8_t commandD5(std::uint8_t address, const std::uint8_t* data, std::uint32_t length) override;
    std::uint8_t readAuthStart(std::uint8_t& address) override;
    std::uint8_t writeAuthStart(std::uint8_t address) override;

private:
    template <class Operation>
    std::uint8_t forward(Operation operation);

    std::shared_ptr<RfIso15693> iso15693_;
};
