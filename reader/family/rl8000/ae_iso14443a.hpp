// ISO 14443-A through the RFID library: inventory, connecting a tag (with ISO 14443-4, or for Mifare
// Classic commands) and ISO 14443-4 exchanges with it. Holds at most one connected tag; every connect
// releases the one before.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/buffer.hpp"
#include "reader/family/iso14443a_card.hpp"
#include "reader/transport/rfid_device.hpp"

namespace Dovrel {

class AEIso14443A {
public:
    explicit AEIso14443A(const RfidDevice& device) :
        device_(device)
    {
    }
    AEIso14443A(const AEIso14443A&) = delete;
    AEIso14443A& operator=(const AEIso14443A&) = delete;
    ~AEIso14443A();

    // One inventory of every card in the field (the library halts each card it finds): one record
    // per report that parses, its UID and length, ATQA and SAK 0. Returns the number of records.
    int inventory(std::vector<Iso14443ACard>& records);
    // Connects the tag with ISO 14443-4; true when the library also reports more than 3 bytes of the
    // connected tag's information. ats, when given, then gets five zero bytes and those bytes.
    bool connectWithAts(const std::uint8_t* uid, int uidLen, IBuffer* ats);
    // Connects the tag whose UID begins with these four bytes, for Mifare Classic commands.
    bool connectMifare(const std::uint8_t* uid);
    // One ISO 14443-4 payload to the connected tag; its answer replaces response (emptied on failure).
    bool transmit(const std::uint8_t* command, std::uint16_t length, IBuffer& response);
    void disconnect();
    // The reader was closed, and with it the library let go of the tag.
    void forgetTag() { tag_ = nullptr; }
    RfidHandle tagHandle() const { return tag_; }

private:
    const RfidDevice& device_;
    RfidHandle tag_ = nullptr;
};

}  // namespace Dovrel
