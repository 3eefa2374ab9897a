/*
 * Finds ISO 14443-A cards through the RFID library, connects one and exchanges payloads with it.
 * The connected tag's handle in tag_ ties the calls together: both connect methods release the
 * previous tag and store the new one, transmit sends to it, and disconnect or the destructor gives
 * it back to the library.
 */
#include "reader/family/rl8000/ae_iso14443a.hpp"

#include <algorithm>
#include <array>

namespace Dovrel {

namespace {

constexpr std::uint8_t kNewInventory = 1;
constexpr std::uint8_t kFirstReport = 1;
constexpr std::uint8_t kNextReport = 2;
constexpr std::uint8_t kAnyTagType = 0;
constexpr std::uint8_t kConnectedInfo = 0;
// The connected tag's information goes in after five zero bytes: the ATS handed up keeps them.
constexpr std::size_t kInfoOffset = 5;
constexpr std::uint32_t kInfoRoom = 250;
// An answer of ATQA and SAK alone carries no ATS.
constexpr std::uint32_t kMinInfo = 4;
constexpr std::uint32_t kLargestResponse = 65535;
constexpr std::uint32_t kFallbackResponse = 255;

}  // namespace

AEIso14443A::~AEIso14443A()
{
    disconnect();
}

// Appends to records without clearing them. A result of 0 can mean an empty field, a list that
// could not be created or an inventory that failed.
int AEIso14443A::inventory(std::vector<Iso14443ACard>& records)
{
    const RfidLibrary& library = rfidLibrary();
    RfidHandle list = library.createInventoryList();
    if (list == nullptr)
        return 0;
    library.typeAInventoryParameters(list, kAnyTagType);
    int count = 0;
    if (library.tagInventory(device_.handle(), kNewInventory, 0, nullptr, list) == 0) {
        // The library hands out reports one at a time, so skipping one with continue still moves
        // on to the next.
        for (RfidHandle report = library.tagReport(device_.handle(), kFirstReport); report != nullptr;
             report = library.tagReport(device_.handle(), kNextReport)) {
            std::uint32_t aip = 0, tagType = 0, antenna = 0;
            std::array<std::uint8_t, 12> uid{};
            std::uint8_t length = 0;
            if (library.parseTypeAReport(report, &aip, &tagType, &antenna, uid.data(), &length) != 0)
                continue;
            Iso14443ACard card;
            // The parser's length is checked against the card record before the copy; a report
            // without a UID is dropped too.
            if (length == 0 || length > card.uid.size())
                continue;
            std::copy_n(uid.begin(), length, card.uid.begin());
            card.uidLen = length;
            records.push_back(card);
            ++count;
        }
    }
    library.destroyList(list);
    return count;
}

bool AEIso14443A::connectWithAts(const std::uint8_t* uid, int uidLen, IBuffer* ats)
{
    disconnect();
    const RfidLibrary& library = rfidLibrary();
    RfidHandle tag = nullptr;
    if (library.connectTypeA(device_.handle(), kAnyTagType, uid, static_cast<std::uint8_t>(uidLen), &tag) != 0)
        return false;
    // Stored before the information is read, so that the tag is still released later if that step
    // fails.
    tag_ = tag;
    std::array<std::uint8_t, kInfoOffset + kInfoRoom> info{};
    // Holds the room on the way in and the bytes written on the way out. With 12 bytes reported,
    // ats receives 17: the five zeros and the information.
    std::uint32_t length = kInfoRoom;
    if (library.connectedTagInfo(device_.handle(), tag_, kConnectedInfo, info.data() + kInfoOffset, &length) != 0 ||
        length < kMinInfo || length > kInfoRoom)
        return false;
    return ats == nullptr || ats->assign(info.data(), static_cast<std::uint32_t>(kInfoOffset + length));
}

bool AEIso14443A::connectMifare(const std::uint8_t* uid)
{
    disconnect();
    RfidHandle tag = nullptr;
    if (rfidLibrary().connectMifare(device_.handle(), kAnyTagType, uid, &tag) != 0)
        return false;
    tag_ = tag;
    return true;
}

bool AEIso14443A::transmit(const std::uint8_t* command, std::uint16_t length, IBuffer& response)
{
    // The fallback's result needs no check, because the room is then taken from the capacity the
    // buffer really has.
    if (!response.reserve(kLargestResponse))
        response.reserve(kFallbackResponse);
    const std::uint32_t room = response.capacity();
    std::uint32_t received = room;
    if (!response.resize(room) ||
        rfidLibrary().transceiveIso14443_4(device_.handle(), tag_, command, length, response.data(), &received) != 0) {
        response.clear();
        return false;
    }
    // The count comes from the library, so it is capped at the room it was given.
    return response.resize(std::min(received, room));
}

void AEIso14443A::disconnect()
{
    // The handle is null after an earlier disconnect or forgetTag(), which makes repeated calls
    // harmless and keeps a handle the library has already let go of from being passed back.
    if (tag_ == nullptr)
        return;
    rfidLibrary().disconnectTag(device_.handle(), tag_);
    tag_ = nullptr;
}

}  // namespace Dovrel
