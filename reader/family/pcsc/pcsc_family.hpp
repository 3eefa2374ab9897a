// A PC/SC reader's commands, bound to the driver's link: the reader-level ones and the field watch in
// pcsc_family.cpp, ISO 14443-A in pcsc_type_a.cpp, and the storage cards (Mifare Classic, page tags)
// through the PC/SC storage-card pseudo-APDUs in pcsc_storage_card.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/pcsc/pcsc_link.hpp"
#include "reader/family/reader_family.hpp"

namespace Dovrel {

// The reader activates the card by itself and holds one card: request looks at the field, the one
// anticollision hands out its card, halt has nothing to send, and select checks that the card named is
// the one there.
class PcscFamily final : public IReaderFamily,
                         public ITypeACommands,
                         public IMifareCommands,
                         public IPageTagCommands,
                         public IFieldWatch {
public:
    explicit PcscFamily(PcscLink& link) :
        link_(link)
    {
    }

    // The reader is still listed.
    bool probe() override;
    // The reader's name, and its firmware version where the reader tells it.
    bool readVersion(std::string& out) override;
    // A PC/SC reader runs ISO 14443-A from its opening and switches to nothing else.
    bool switchRf(std::uint8_t type, std::uint8_t& rfMode) override;
    // PC/SC has no portable command for a buzzer or LEDs.
    bool beep(std::uint8_t ms) override;
    bool setLed(std::uint8_t n) override;
    bool setLeds(std::int8_t yellow, std::int8_t green) override;
    // Reconnects a card in the field with reset; an empty field has nothing to reset.
    bool resetRf() override;

    ITypeACommands* typeA() override { return this; }
    IMifareCommands* mifare() override { return this; }
    IPageTagCommands* pageTag() override { return this; }
    IFieldWatch* fieldWatch() override { return this; }

    bool request(bool allCards, Iso14443ACard& card) override;
    bool anticollision(Iso14443ACard& card) override;
    bool halt() override;
    bool rats(Iso14443ACard& card, IBuffer& ats) override;
    bool selectFound(const Iso14443ACard& card) override;
    bool select(const CascadeLevels& levels, bool rats, IBuffer& ats, LevelBytes& currentUid4) override;
    bool transmit(const std::uint8_t* frame, std::uint16_t len, IBuffer& response) override;
    void deselect() override;

    bool authenticate(std::uint8_t block, std::uint8_t keyType, const MifareKey& key, const LevelBytes* held) override;
    bool readBlock(std::uint8_t block, std::span<std::uint8_t, kMifareBlockSize> out) override;
    bool writeBlock(std::uint8_t block, std::span<const std::uint8_t, kMifareBlockSize> data) override;

    bool readPages(std::uint8_t page, std::span<std::uint8_t, kPageReadSize> out) override;
    bool writePage(std::uint8_t page, std::span<const std::uint8_t, kPageSize> data) override;
    // No pseudo-APDU carries the tag-specific commands.
    bool getVersion(IBuffer& out) override;
    bool fastRead(std::uint8_t first, std::uint8_t last, IBuffer& out) override;
    bool readCounter(IBuffer& out) override;
    bool passwordAuthentication(std::span<const std::uint8_t, 4> password, IBuffer& pack) override;
    bool readSignature(IBuffer& out) override;

    Wait waitForChange(std::uint32_t timeoutMs) override;
    void cancelWait() override;

private:
    // The card of this UID lies on the reader, re-activated when an earlier command left it inactive;
    // with withRats it must be an ISO 14443-4 card, and its ATS goes into ats.
    bool activate(const std::uint8_t* uid, int uidLen, bool withRats, IBuffer& ats);
    // The ATS the reader took from the card, rebuilt from the historical bytes it passes on.
    bool readAts(IBuffer& ats);
    // READ BINARY and UPDATE BINARY of the storage-card pseudo-APDUs.
    bool readBinary(std::uint8_t address, std::span<std::uint8_t, kMifareBlockSize> out);
    bool updateBinary(std::uint8_t address, std::span<const std::uint8_t> data);

    PcscLink& link_;
    // anticollision has handed out the card of the last request.
    bool handedOut_ = true;
    // A refused authentication, a failed memory command or a deselect leaves the card inactive until
    // re-activated.
    bool inactive_ = false;
};

}  // namespace Dovrel
