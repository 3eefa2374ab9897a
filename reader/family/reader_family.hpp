// What a frame family offers the layers above it, bound to one driver: the reader-level commands (probe,
// version, protocol switch, buzzer, LEDs, RF reset) and the card operations, one interface per kind of
// card. A command the family does not carry returns false without touching the device; a kind of card it
// does not carry at all is a null interface.
#pragma once

#include <cstdint>
#include <string>

#include "reader/family/field_watch.hpp"
#include "reader/family/iso15693_commands.hpp"
#include "reader/family/mifare_commands.hpp"
#include "reader/family/page_tag_commands.hpp"
#include "reader/family/type_a_commands.hpp"

namespace Dovrel {

class IReaderFamily {
public:
    IReaderFamily(const IReaderFamily&) = delete;
    IReaderFamily& operator=(const IReaderFamily&) = delete;

    // The identity probe: the family's version command.
    virtual bool probe() = 0;
    // The version text; out is left alone when the family's answer carries none.
    virtual bool readVersion(std::string& out) = 0;
    // Sends the switch to protocol `type` (1, 2 or 4). rfMode is the reader's: a family whose reader
    // forgets its protocol when asked to switch clears it first.
    virtual bool switchRf(std::uint8_t type, std::uint8_t& rfMode) = 0;
    virtual bool beep(std::uint8_t ms) = 0;
    virtual bool setLed(std::uint8_t n) = 0;
    // A negative value leaves that LED alone.
    virtual bool setLeds(std::int8_t yellow, std::int8_t green) = 0;
    virtual bool resetRf() = 0;

    // The card operations, one interface per kind of card; null in the families that lack the kind.
    virtual ITypeACommands* typeA() = 0;
    virtual IMifareCommands* mifare() { return nullptr; }
    virtual IPageTagCommands* pageTag() { return nullptr; }
    // ISO 15693 with its transparent frame: the RFID-library family's alone.
    virtual IIso15693* iso15693() { return nullptr; }
    // A family whose reader reports its field's changes: the PC/SC family's alone.
    virtual IFieldWatch* fieldWatch() { return nullptr; }

protected:
    IReaderFamily() = default;
    ~IReaderFamily() = default;
};

}  // namespace Dovrel
