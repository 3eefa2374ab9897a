// The C functions of librfidlib_aip_iso15693.so: inventory and transparent ISO 15693 frames.
#include <algorithm>

#include "sim/rfidlib/iso15693/vicinity_inventory.hpp"
#include "sim/vicinity/crc.hpp"

using namespace sim::rfidlib;

namespace {

constexpr std::size_t kUidSize = 8;
// The reader's frame buffer: longer requests are refused.
constexpr std::uint32_t kLongestRequest = 1024;

// On entry `*answerLength` is the room in `answer`; it becomes the reply's length on success and
// stays as it was on every error. The caller holds the library lock, through withReader.
int transceive(Reader& reader, bool addCrc, bool checkCrc, const sim::Bytes& request, uint8_t* answer,
               uint32_t* answerLength, std::string& line)
{
    sim::Bytes frame = request;
    if (addCrc)
        sim::iso15693::appendCrc(frame);
    const auto heard = reader.field().vicinityRequest(frame);
    if (heard.kind == sim::Field::VicinityAnswer::Kind::silent)
        return RFIDLIB_ERR_NO_TAG;
    if (heard.kind == sim::Field::VicinityAnswer::Kind::collision)
        return RFIDLIB_ERR_COLLISION;
    sim::Bytes reply = heard.frame;
    if (checkCrc) {
        if (!sim::iso15693::crcValid(reply))
            return RFIDLIB_ERR_CRC;
        // The two CRC bytes go once they have been checked. With `checkCrc` off they stay in the
        // answer, and the caller needs room for them too.
        reply.resize(reply.size() - 2);
    }
    // Added before the size check, so the call log shows the answer even when the caller's buffer
    // is too small for it.
    line += " answer=" + hexText(reply.data(), reply.size());
    if (*answerLength < reply.size())
        return RFIDLIB_ERR_BUFFER_TOO_SMALL;
    std::copy(reply.begin(), reply.end(), answer);
    *answerLength = static_cast<uint32_t>(reply.size());
    return RFIDLIB_OK;
}

}  // namespace

extern "C" {

RFID_DN_HANDLE ISO15693_CreateInvenParam(RFID_DN_HANDLE list, uint8_t tagTypeFilter, int afiEnabled, uint8_t afi,
                                         int slots16)
{
    if (tagTypeFilter != 0)
        return nullptr;  // 0: every tag type
    // The AFI travels as a number 0..255 even when unused: nothing of it is taken then.
    const int asked = afiEnabled ? afi : -1;
    // The result is null when `list` is not a parameter list. The new entry belongs to that list,
    // and DNODE_Destroy refuses it on its own.
    return addInventoryParameters(list, std::make_unique<VicinityInventory>(asked, slots16 != 0));
}

int ISO15693_ParseTagDataReport(RFID_DN_HANDLE report, uint32_t* aipId, uint32_t* tagTypeId, uint32_t* antennaId,
                                uint8_t* dsfid, uint8_t* uid)
{
    return withReport(report, [&](const Report& r) {
        // Checked before the data is touched, because each AIP lays out its reports in its own
        // way.
        if (r.aip != RFIDLIB_AIP_ISO15693)
            return RFIDLIB_ERR_INVALID_PARAM;
        if (!aipId || !tagTypeId || !antennaId || !dsfid || !uid)
            return RFIDLIB_ERR_INVALID_PARAM;
        *aipId = r.aip;
        *tagTypeId = r.tagType;
        *antennaId = r.antenna;
        *dsfid = r.data[0];
        // VicinityInventory::run stored the DSFID at index 0 and the UID at 1 to 8, so `uid` must
        // have room for 8 bytes, least significant first.
        std::copy_n(r.data.begin() + 1, kUidSize, uid);
        return RFIDLIB_OK;
    });
}

int ISO15693_TransparentTransceive(RFID_READER_HANDLE handle, RFID_TAG_HANDLE tag, uint8_t addCrc, uint8_t checkCrc,
                                   const uint8_t* request, uint32_t requestLength, uint32_t, uint8_t* answer,
                                   uint32_t* answerLength, uint32_t reserved)
{
    std::string line = "ISO15693_TransparentTransceive";
    const int result = withReader(handle, [&](Reader& reader) {
        // Two bytes are the least a request can have: flags and command. A tag handle is refused,
        // since the frame goes to the field as given.
        if (tag || addCrc > 1 || checkCrc > 1 || reserved != 0 || !request || requestLength < 2 ||
            requestLength > kLongestRequest || !answer || !answerLength) {
            return RFIDLIB_ERR_INVALID_PARAM;
        }
        // The answer may go into the request's own buffer.
        const sim::Bytes frame(request, request + requestLength);
        line += " request=" + hexText(frame.data(), frame.size());
        return transceive(reader, addCrc, checkCrc, frame, answer, answerLength, line);
    });
    // Logging waits until withReader has returned: `logged` takes the same non-recursive lock and
    // would deadlock inside the lambda.
    return logged(line, result);
}

}  // extern "C"
