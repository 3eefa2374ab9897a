// The ICODE SLI custom commands as ISO 15693 custom requests, built in the frame of a family's ISO 15693
// commands with the flags and UID of its addressing mode.
#pragma once

#include <cstdint>

#include "card/iicode_sli_reader.hpp"
#include "reader/family/iso15693_commands.hpp"

namespace Dovrel {

class IIcodeSli final : public IIcodeSliReader {
public:
    explicit IIcodeSli(IIso15693& iso15693) :
        iso15693_(iso15693)
    {
    }

    std::uint8_t setEas() override;
    std::uint8_t resetEas() override;
    std::uint8_t lockEas() override;
    std::uint8_t easAlarm(IBuffer& out) override;
    std::uint8_t protectEasAfi(std::uint8_t type) override;
    std::uint8_t setPassword(const SliPassword& password, std::uint8_t id) override;
    std::uint8_t writePassword(const SliPassword& password, std::uint8_t id) override;
    std::uint8_t lockPassword(std::uint8_t id) override;
    std::uint8_t commandB9(const SliPassword& password) override;
    std::uint8_t commandBC(const Iso15693Uid& uid) override;
    std::uint8_t commandD5(std::uint8_t address, const std::uint8_t* data, std::uint32_t length) override;
    std::uint8_t readAuthStart(std::uint8_t& address) override;
    std::uint8_t writeAuthStart(std::uint8_t address) override;

private:
    // A custom request of this command with these parameters, in the mode's flags; the answer's result
    // when an error-free answer needs minLength bytes (exactly, when exact).
    std::uint8_t send(std::uint8_t command, const std::uint8_t* parameters, std::size_t length, int minLength = 1,
                      bool exact = false);
    std::uint8_t send(std::uint8_t command, std::uint8_t flags, const Iso15693Uid& uid, const std::uint8_t* parameters,
                      std::size_t length, int minLength, bool exact);
    // GET RANDOM NUMBER, then `command` with the id (when given) and the password XORed with the pair.
    std::uint8_t withRandomPair(std::uint8_t command, const std::uint8_t* id, const SliPassword& password);

    IIso15693& iso15693_;
    int answerLength_ = 0;
};

}  // namespace Dovrel
