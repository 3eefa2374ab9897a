// The C functions of librfidlib_aip_iso14443A.so: inventory, connect, Mifare Classic and ISO 14443-4.
#include <algorithm>
#include <functional>
#include <span>

#include "sim/readers/memory_card_air.hpp"
#include "sim/rfidlib/iso14443a/type_a_tag.hpp"

using namespace sim::rfidlib;

namespace {

constexpr std::size_t kLargestUid = 10;
constexpr std::size_t kMifareUid = 4;
constexpr std::size_t kBlockSize = 16;

// Anticollision through every card in the field: each found card is reported and halted.
class TypeAInventory : public InventoryParameters {
public:
    void run(Reader& reader, std::uint8_t inventoryType, std::vector<Report>& found) override
    {
        sim::TypeAInitiator air(reader.field());
        // A new inventory starts from a fresh field, so that halted cards are found again too: a
        // wake-up would send each card woken from halt back there as soon as another is selected.
        if (inventoryType == RFIDLIB_INVENTORY_NEW)
            air.rfReset();
        if (!air.request(false))
            return;
        while (auto card = air.selectCard()) {
            Report report;
            report.aip = RFIDLIB_AIP_ISO14443A;
            report.tagType = tagTypeOf(card->sak);
            report.data.push_back(card->sak);
            report.data.insert(report.data.end(), card->uid.begin(), card->uid.end());
            found.push_back(std::move(report));
            air.haltAndRequest();
        }
    }
    std::string describe() const override { return "iso14443a"; }
};

// The card whose UID begins with these four bytes, found without selecting any other card: as a
// 4-byte UID, else as the first level of a longer one (cascade tag and three bytes) whose next level
// starts with the fourth byte. The SAK of its last level.
std::optional<std::uint8_t> selectByFirstBytes(sim::TypeAInitiator& air, const sim::Bytes& uid)
{
    if (auto level = air.resolveLevel(1, {uid[0], uid[1], uid[2], uid[3], 0}, 32)) {
        const auto sak = air.selectLevel(1, *level);
        if (sak && !(*sak & sim::kSakCascadeBit))
            return sak;
    }
    auto level = air.resolveLevel(1, {sim::kCascadeTag, uid[0], uid[1], uid[2], 0}, 32);
    if (!level)
        return std::nullopt;
    auto sak = air.selectLevel(1, *level);
    for (int n = 2; sak && (*sak & sim::kSakCascadeBit) && n <= 3; ++n) {
        level = n == 2 ? air.resolveLevel(2, {uid[3], 0, 0, 0, 0}, 8) : air.resolveLevel(3);
        if (!level)
            return std::nullopt;
        sak = air.selectLevel(n, *level);
    }
    return sak && !(*sak & sim::kSakCascadeBit) ? sak : std::nullopt;
}

// Wakes the field and selects the card: by its whole UID (ISO14443A_Connect, which opens the
// ISO 14443-4 link when the SAK announces it), or by its first four bytes (MFCL_Connect).
int connect(RFID_READER_HANDLE handle, const sim::Bytes& uid, bool wholeUid, RFID_TAG_HANDLE* tag)
{
    return withReader(handle, [&](Reader& reader) {
        if (!tag)
            return RFIDLIB_ERR_INVALID_PARAM;
        if (reader.holdsTag())
            return RFIDLIB_ERR_TAG_CONNECTED;
        sim::TypeAInitiator air(reader.field());
        // The ATQA as the reader hears it: merged when several cards answer the wake-up.
        const auto atqa = air.request(true);
        if (!atqa)
            return RFIDLIB_ERR_NO_TAG;
        const auto sak = wholeUid ? air.selectUid(uid) : selectByFirstBytes(air, uid);
        if (!sak)
            return RFIDLIB_ERR_NO_TAG;
        auto connected = std::make_unique<TypeATag>(reader.field(), *atqa, *sak);
        if (wholeUid && (*sak & sim::kSakIso14443_4Bit)) {
            auto ats = connected->air().rats();
            if (!ats)
                return RFIDLIB_ERR_NO_TAG;
            connected->setAts(std::move(*ats));
        }
        *tag = reader.addTag(std::move(connected));
        return RFIDLIB_OK;
    });
}

// The Type-A tag of a handle on this reader, or null.
TypeATag* typeATag(Reader& reader, RFID_TAG_HANDLE handle)
{
    ConnectedTag* tag = reader.tag(handle);
    return tag && tag->aip() == RFIDLIB_AIP_ISO14443A ? static_cast<TypeATag*>(tag) : nullptr;
}

// One memory-card command on a connected tag. Its card is the one the field has active: the reader holds
// one tag at a time, and a Type-A inventory or RF reset meanwhile leaves no card active. A refused,
// unanswered or failed command sends the card out of the active state, as on the air, so every further
// command on the tag fails until it is disconnected and connected again.
int memoryCommand(RFID_READER_HANDLE handle, RFID_TAG_HANDLE tag,
                  const std::function<sim::MemoryCardAir::Reply(sim::MemoryCardAir&)>& command,
                  sim::Bytes* answer = nullptr)
{
    return withReader(handle, [&](Reader& reader) {
        const TypeATag* connected = typeATag(reader, tag);
        if (!connected)
            return RFIDLIB_ERR_INVALID_HANDLE;
        if (connected->iso14443_4())
            return RFIDLIB_ERR_NOT_SUPPORTED;  // the card only hears ISO 14443-4 blocks now
        sim::MemoryCardAir air(reader.field());
        auto reply = command(air);
        if (!reply)
            return RFIDLIB_ERR_NO_TAG;
        if (answer)
            *answer = std::move(*reply);
        return RFIDLIB_OK;
    });
}

std::string blockText(const char* name, std::uint8_t block)
{
    return std::string(name) + " block=" + std::to_string(block);
}

}  // namespace

extern "C" {

RFID_DN_HANDLE ISO14443A_CreateInvenParam(RFID_DN_HANDLE list, uint8_t tagTypeFilter)
{
    if (tagTypeFilter != 0)
        return nullptr;  // 0: every tag type
    return addInventoryParameters(list, std::make_unique<TypeAInventory>());
}

int ISO14443A_ParseTagDataReport(RFID_DN_HANDLE report, uint32_t* aipId, uint32_t* tagTypeId, uint32_t* antennaId,
                                 uint8_t* uid, uint8_t* uidLength)
{
    return withReport(report, [&](const Report& r) {
        if (r.aip != RFIDLIB_AIP_ISO14443A)
            return RFIDLIB_ERR_INVALID_PARAM;
        if (!aipId || !tagTypeId || !antennaId || !uid || !uidLength)
            return RFIDLIB_ERR_INVALID_PARAM;
        const std::size_t length = r.data.size() - 1;  // the report holds the SAK, then the UID
        // The length goes in as the room in `uid`; 0 stands for room for the largest UID.
        const std::size_t room = *uidLength == 0 ? kLargestUid : *uidLength;
        if (room < length)
            return RFIDLIB_ERR_BUFFER_TOO_SMALL;
        *aipId = r.aip;
        *tagTypeId = r.tagType;
        *antennaId = r.antenna;
        std::copy(r.data.begin() + 1, r.data.end(), uid);
        *uidLength = static_cast<uint8_t>(length);
        return RFIDLIB_OK;
    });
}

int ISO14443A_Connect(RFID_READER_HANDLE reader, uint32_t tagTypeId, const uint8_t* uid, uint8_t uidLength,
                      RFID_TAG_HANDLE* tag)
{
    std::string line = "ISO14443A_Connect";
    int result = RFIDLIB_ERR_INVALID_PARAM;
    if (uid && (uidLength == 4 || uidLength == 7 || uidLength == 10) && tagTypeId == 0) {
        line += " uid=" + hexText(uid, uidLength);
        result = connect(reader, sim::Bytes(uid, uid + uidLength), true, tag);
    }
    return logged(line, result);
}

int MFCL_Connect(RFID_READER_HANDLE reader, uint32_t tagTypeId, const uint8_t* uid, RFID_TAG_HANDLE* tag)
{
    std::string line = "MFCL_Connect";
    int result = RFIDLIB_ERR_INVALID_PARAM;
    if (uid && tagTypeId == 0) {
        line += " uid=" + hexText(uid, kMifareUid);
        result = connect(reader, sim::Bytes(uid, uid + kMifareUid), false, tag);
    }
    return logged(line, result);
}

int MFCL_Authenticate(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, uint8_t keyType,
                      const uint8_t* key)
{
    // The key stays out of the log: only which one was tried.
    std::string line = blockText("MFCL_Authenticate", block) + " keyType=" + std::to_string(keyType);
    if (keyType > 1 || !key)
        return logged(line, RFIDLIB_ERR_INVALID_PARAM);
    const std::span<const uint8_t, 6> k(key, 6);
    // Nested under the session already running, so that the next sector needs no new connect.
    const int result = memoryCommand(reader, tag, [&](sim::MemoryCardAir& air) {
        return air.authenticate(block, sim::MifareKeyType{keyType}, k, true);
    });
    return logged(line, result);
}

// A page tag answers its four pages from `block`.
int MFCL_ReadBlock(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, uint8_t* buffer, uint32_t size)
{
    std::string line = blockText("MFCL_ReadBlock", block);
    if (!buffer || size < kBlockSize)
        return logged(line, RFIDLIB_ERR_INVALID_PARAM);
    sim::Bytes data;
    const int result = memoryCommand(
        reader, tag, [&](sim::MemoryCardAir& air) { return air.readBlock(block); }, &data);
    if (result == RFIDLIB_OK) {
        std::copy(data.begin(), data.end(), buffer);
        line += " data=" + hexText(data.data(), data.size());
    }
    return logged(line, result);
}

// A page tag takes it as a COMPATIBILITY WRITE: the first 4 bytes go to page `block`.
int MFCL_WriteBlock(RFID_READER_HANDLE reader, RFID_TAG_HANDLE tag, uint8_t block, const uint8_t* data)
{
    std::string line = blockText("MFCL_WriteBlock", block);
    if (!data)
        return logged(line, RFIDLIB_ERR_INVALID_PARAM);
    line += " data=" + hexText(data, kBlockSize);
    const std::span<const uint8_t, kBlockSize> bytes(data, kBlockSize);
    const int result =
        memoryCommand(reader, tag, [&](sim::MemoryCardAir& air) { return air.writeBlock(block, bytes); });
    return logged(line, result);
}

int ISO14443Ap4_Transceive(RFID_READER_HANDLE handle, RFID_TAG_HANDLE tag, const uint8_t* command,
                           uint16_t commandLength, uint8_t* response, uint32_t* responseLength)
{
    std::string line = "ISO14443Ap4_Transceive";
    const int result = withReader(handle, [&](Reader& reader) {
        TypeATag* connected = typeATag(reader, tag);
        if (!connected)
            return RFIDLIB_ERR_INVALID_HANDLE;
        if (!command || commandLength == 0 || !response || !responseLength)
            return RFIDLIB_ERR_INVALID_PARAM;
        if (!connected->iso14443_4())
            return RFIDLIB_ERR_NOT_SUPPORTED;
        line += " command=" + hexText(command, commandLength);
        const auto answer = connected->air().exchange(std::span(command, commandLength));
        if (!answer)
            return RFIDLIB_ERR_NO_TAG;
        line += " response=" + hexText(answer->data(), answer->size());
        if (*responseLength < answer->size())
            return RFIDLIB_ERR_BUFFER_TOO_SMALL;
        std::copy(answer->begin(), answer->end(), response);
        *responseLength = static_cast<uint32_t>(answer->size());
        return RFIDLIB_OK;
    });
    return logged(line, result);
}

}  // extern "C"
